#pragma once
// The program's identity in the application object: its name and its version record.
class QCoreApplication;

namespace spawnlink::demo {

// Sets the application name and version (the file version); the product version, language and
// code page go into the properties "productVersion", "versionLanguage" and "versionCodePage".
// The descriptive fields (organisation and the like) stay empty.
void SetApplicationInfo(QCoreApplication& Application);

}  // namespace spawnlink::demo
