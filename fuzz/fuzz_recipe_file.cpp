// A recipe file as the program opens it: whatever the .rcp file holds, read through RecipeFile.
#include "FuzzSupport.h"

#include "recipe/RecipeFile.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::writeFile(data, size, ".rcp");
    const auto steps = RecipeFile::read(path);
    if (steps) {
        FuzzSupport::require(!steps->isEmpty(), "a recipe read has at least one step");
        for (const QVariantMap &step : *steps) {
            for (auto it = step.cbegin(); it != step.cend(); ++it) {
                FuzzSupport::require(it.key() == it.key().toUpper(), "keys in upper case");
                FuzzSupport::use(it.value().toString());
            }
        }
    }
    QFile::remove(path);
    return 0;
}
