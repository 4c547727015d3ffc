#pragma once

// The dialog library's embedded-browser types that the add-on's window interface names before the browser
// itself is needed. Only references to them pass through the interface, so declaring them is enough here;
// the browser classes themselves live with the rest of the dialog library.
namespace DG {

class BrowserBase;
class BrowserURLChangeArg;

} // namespace DG
