// A recipe file as the program opens it: whatever the .rcp file holds, read through RecipeFile.
#include "FuzzSupport.h"

#include "recipe/RecipeFile.h"

#include <QSettings>

namespace {

constexpr int MaxSteps = 1000;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = FuzzSupport::writeFile(data, size, ".rcp");
    // The reader takes every step up to the file's count, sections or not, so a count in the
    // millions keeps it busy for minutes (known). Past a thousand the input is left out, for the
    // run to go on to the rest of the reader.
    if (QSettings(path, QSettings::IniFormat).value(QStringLiteral("metadata/steps")).toInt() > MaxSteps) {
        QFile::remove(path);
        return 0;
    }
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
