#pragma once

#include "RS/ResourceModule.hpp"

// The module's compiled-in resources and the ids they stand under.
namespace resources {

// String lists.
constexpr Int32 AddOnInfoStrings = 32000; // 1 the add-on's name, 2 its version text
constexpr Int32 AddOnNameItem = 1;
constexpr Int32 AddOnVersionItem = 2;
constexpr Int32 MenuTextures = 32501;
constexpr Int32 MenuImport = 32502;
constexpr Int32 MenuServices = 32503;
constexpr Int32 MenuLanguage = 32504;
constexpr Int32 MenuUpdate = 32505;
constexpr Int32 MenuConsent = 32512;
constexpr Int32 PromptTextures = 32527;
constexpr Int32 PromptImport = 32528;
constexpr Int32 PromptServices = 32529;
constexpr Int32 PromptLanguage = 32530;
constexpr Int32 PromptUpdate = 32531;
constexpr Int32 PromptConsent = 32533;
constexpr Int32 DefaultSettings = 32507; // item 1: the default settings JSON
constexpr Int32 FirstDefaultLanguage = 32513; // item 1 of 32513 to 32519: one language configuration JSON each
constexpr Int32 DefaultLanguageCount = 7;

// Dialogs and the identifier.
constexpr Int32 BrowserDialogResource = 32523;
constexpr Int32 BrowserPaletteResource = 32524;
constexpr Int32 AddOnIdentifierResource = 32500;

// The table the build generates from the files of the resources folder.
const RSModuleTable& CompiledResourceTable();

} // namespace resources

// The resource module of the module this code is linked into. Its resources are registered with the
// resource manager while the module loads (so that the host can read them before it calls the add-on) and
// forgotten when it unloads; every module, and every test program, answers its own handle.
GSResModule HostResourceModule();
