// libFuzzer target for the backend's records: arbitrary bytes through the JSON reader and
// every record parser. A record either parses or fails with one of our own errors; it must
// never crash, and what parses must serialise.
#include "shared/models/account_model.h"
#include "shared/models/channel_model.h"
#include "shared/models/config_model.h"
#include "shared/models/link_model.h"
#include "shared/models/match_model.h"
#include "shared/util/errors.h"
#include "shared/util/iso_date_time.h"

#include <cstdint>

using namespace tarvo;

namespace {

template <class Record>
void tryParse(const json::Json &value)
{
    try {
        const Record record = Record::fromJson(value);
        (void)json::dump(record.toJson());
    } catch (const TarvoError &) {
        // Malformed records fail with a type or format error; that is the expected outcome.
    }
}

void tryAll(const json::Json &value)
{
    tryParse<AccountModel>(value);
    tryParse<ConfigModel>(value);
    tryParse<MatchModel>(value);
    tryParse<ChannelModel>(value);
    tryParse<LinkModel>(value);
    tryParse<SliderModel>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)parseIsoDateTime(QString::fromUtf8(bytes));
    const std::optional<json::Json> value = json::parse(bytes);
    if (!value) {
        return 0;
    }
    tryAll(*value);
    if (value->is_array()) {
        for (const json::Json &element : *value) {
            tryAll(element);
        }
    }
    return 0;
}
