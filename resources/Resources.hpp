#pragma once

// The module's compiled-in resources.
namespace resources {}
