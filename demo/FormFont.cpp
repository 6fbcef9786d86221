/*
 * Builds the form's font from family names tried in order, sized at 12 pixels rather than points,
 * with bold, italic, underline and strike-out all off.
 */
#include "FormFont.h"

namespace spawnlink::demo {

QStringList FormFontFamilies() {
  return {QStringLiteral("ＭＳ Ｐゴシック"),  QStringLiteral("MS PGothic"),
          QStringLiteral("IPAPGothic"),       QStringLiteral("IPAGothic"),
          QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic")};
}

QFont FormFont() {
  QFont font;
  font.setFamilies(FormFontFamilies());
  font.setPixelSize(12);
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

}  // namespace spawnlink::demo
