#pragma once
// The window's font: the proportional Japanese gothic the form asks for, 12 pixels high, with
// the Japanese faces commonly installed on Linux as fall-backs, so that every caption renders.
#include <QFont>
#include <QStringList>

namespace spawnlink::demo {

// Families in the order they are tried.
QStringList FormFontFamilies();
QFont FormFont();

}  // namespace spawnlink::demo
