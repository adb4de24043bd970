#pragma once

#include <QString>

// Where the tool keeps its files. Everything derives from the one data root that is compiled in
// (the CMake cache variable TARVEX_DATA_ROOT, "/opt/TARVEX_PLUS" on a tool).
namespace Paths {
QString dataRoot();
QString configDir();   // <root>/config, holds default.cfg
QString logDir();      // <root>/logs
QString recipeDir();   // <root>/Recipes
}
