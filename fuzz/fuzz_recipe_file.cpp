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
    const RecipeFile::Contents contents = RecipeFile::read(path);
    if (contents.ok()) {
        FuzzSupport::require(!contents.steps.isEmpty(), "a recipe read has at least one step");
        FuzzSupport::require(contents.steps.size() <= RecipeFile::MaxSteps, "no more steps than the bound");
        FuzzSupport::require(contents.sha256.size() == 64, "the fingerprint of the bytes read");
        for (const QVariantMap &step : contents.steps) {
            for (auto it = step.cbegin(); it != step.cend(); ++it) {
                FuzzSupport::require(it.key() == it.key().toUpper(), "keys in upper case");
                FuzzSupport::require(it.value().typeId() == QMetaType::QString, "every value one text");
                FuzzSupport::require(it.value().toString().size() <= RecipeFile::MaxTextLength, "values within the bound");
            }
        }
    } else {
        FuzzSupport::require(contents.steps.isEmpty(), "a refused file gives no steps");
    }
    QFile::remove(path);
    return 0;
}
