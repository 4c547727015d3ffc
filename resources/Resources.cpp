#include "Resources.hpp"
