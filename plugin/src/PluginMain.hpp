#pragma once

#include "HostInterface/APIGuid.hpp"
#include "HostInterface/CommandRecords.hpp"
#include "HostInterface/MenuRecords.hpp"
#include "HostInterface/ModuleInterface.hpp"

#include "GSRoot/UniString.hpp"

#include <optional>

// The add-on's start-up callbacks and the handlers through which the host enters it afterwards. Every one
// of them runs on the host's main thread, except the page openers, which the relay thread may call once a
// new relay connection has registered. None lets an exception out into the host.

// Start-up, in the order the host calls them.
GSErrCode CheckEnvironment(HostEnvironment* environment);
GSErrCode RegisterInterface();
GSErrCode Initialize();
GSErrCode FreeData();

// Handlers.
GSErrCode MenuCommandHandler(const HostMenuParams* params);
GSErrCode ProjectEventHandler(UInt32 eventCode);
GSErrCode SelectionChangeHandler(const HostSelectionInfo* selection);
GSErrCode DownloadUrlCommandHandler(HostCommandParamList* params);
GSErrCode TriggerCommandHandler(HostCommandParamList* params);
void EventLoopCommandDone(HostCommandParamList* params);

// The system-browser pages that need the relay's app id; each carries the project id that the menu's data
// sharing returned.
void OpenTextureGeneratorPage(const API_Guid& appId, const std::optional<API_Guid>& projectId);
void OpenServicesPage(const API_Guid& appId, const std::optional<API_Guid>& projectId);

// Menus.
void LocalizeMenus();
void SetMenuItemText(Int16 menuResId, Int16 itemIndex, const GS::UniString& text);
void SetMenuItemChecked(Int16 menuResId, Int16 itemIndex, bool mark);

// Project bookkeeping.
void ResetSurfaceCount();
void ResetClassificationService();
