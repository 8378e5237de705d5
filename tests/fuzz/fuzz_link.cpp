// Links of the "vantle" scheme, as another program or a web page may hand them over.
#include "base/VTAlert.h"
#include "base/VTDesktopHooks.h"
#include "base/VTErrorLog.h"
#include "links/VTLinkOperations.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {
class SilentPresenter : public VTAlertPresenter {
public:
    int runModal(Style, const QString&, const QString&, const QStringList&) override { return 0; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SilentPresenter* presenter = [] {
        auto* p = new SilentPresenter;
        VTDesktopHooks hooks;
        hooks.alertPresenter = p;
        VTDesktopHooks::install(std::move(hooks));
        return p;
    }();
    (void)presenter;
    const QString link = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)VTService::openVantleLink(link);
    return 0;
}
