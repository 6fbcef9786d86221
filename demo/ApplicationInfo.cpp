/*
 * Fills in the program's identity through Qt's static application setters and through dynamic
 * properties on the given application object.
 */
#include "ApplicationInfo.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>

#include "Version.h"

namespace spawnlink::demo {

void SetApplicationInfo(QCoreApplication& Application) {
  QCoreApplication::setApplicationName(QStringLiteral("spawnlink-demo"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(kFileVersion));
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setOrganizationDomain(QString());
  // The product version, language and code page have no Qt setter, so they are stored as named
  // properties.
  Application.setProperty("productVersion", QString::fromLatin1(kProductVersion));
  Application.setProperty("versionLanguage", kVersionLanguage);
  Application.setProperty("versionCodePage", kVersionCodePage);
}

}  // namespace spawnlink::demo
