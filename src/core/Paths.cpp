#include "Paths.h"

namespace Paths {

QString dataRoot() { return QStringLiteral(TARVEX_DATA_ROOT); }
QString configDir() { return dataRoot() + QStringLiteral("/config"); }
QString logDir() { return dataRoot() + QStringLiteral("/logs"); }
QString recipeDir() { return dataRoot() + QStringLiteral("/Recipes"); }

}
