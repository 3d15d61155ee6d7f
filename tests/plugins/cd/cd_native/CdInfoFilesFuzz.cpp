// libFuzzer target on the Enhanced-CD information file readers: any bytes, both readers, and the texts they
// give stay within the file and name a record of the table.
#include "plugins/cd/infofiles/CdInfoFiles.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    cdinfo::Language language;
    (void)cdinfo::ReadInfoLanguage(data, size, &language);
    std::vector<cdinfo::TextItem> items;
    if (cdinfo::ReadSubInfoTexts(data, size, &items)) {
        for (const cdinfo::TextItem& item : items) {
            if (item.record < 0 || item.record >= cdinfo::kRecordCount || item.text.size() > size) {
                std::abort();
            }
        }
    }
    return 0;
}
