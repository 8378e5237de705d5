#include "album/VTAlbumDetailController.h"

#include "album/VTAlbumDetailView.h"
#include "album/VTAlbumDetails.h"
#include "base/VTConfig.h"
#include "base/VTErrorLog.h"
#include "base/VTLocalized.h"
#include "base/VTService.h"
#include "service/VTHttpClient.h"
#include "service/VTJson.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <optional>

// A fetch's result, made on the completion context and shown on the main thread.
struct VTAlbumDetailController::Outcome {
    enum class Kind { TransportFailed, NotJson, Read } kind = Kind::TransportFailed;
    QString error; // the transport error
    VTAlbumDetails details;
};

VTAlbumDetailController::VTAlbumDetailController(VTAlbumDetailView* view, QObject* parent)
    : QObject(parent), view_(view) {}

VTAlbumDetailController::~VTAlbumDetailController() = default;

bool VTAlbumDetailController::fetchDetail(const QString& aid) {
    if (fetching_)
        return false;
    fetching_ = true;
    if (view_)
        view_->setDetailProgress(true);

    VTHttpRequest request;
    request.url = VTAlbumDetails::requestUrl(VTConfig::current().musicDataBase, aid);
    request.timeoutMs = kDetailTimeoutMs;
    request.maxBodyBytes = VTHttpRequest::kJsonAnswerBytes;
    const QString rateFormat = VTLocalized::text("DETAIL_RATES");
    // The pointer is made here and only read on the main thread, where the controller lives.
    QPointer<VTAlbumDetailController> self(this);
    VTHttpClient::shared().send(request, [self, rateFormat](const VTHttpResponse& response) {
        Outcome outcome;
        if (!response.hasData) {
            outcome.error = response.errorString;
        } else if (const std::optional<nlohmann::json> json = VTJson::parse(response.body); !json) {
            outcome.kind = Outcome::Kind::NotJson;
        } else {
            outcome.kind = Outcome::Kind::Read;
            outcome.details = VTAlbumDetails::fromJson(*json, rateFormat);
        }
        // Handed over under a lock every tool sees (the main queue), not through Qt's event alone.
        VTService::performOnMainQueue([self, outcome] {
            if (self)
                self->finish(outcome);
        });
    });
    return true;
}

void VTAlbumDetailController::finish(const Outcome& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::TransportFailed:
        // The line names the album window's tab choice, where a person starts the fetch.
        VTErrorLog::logErrorWith(QStringLiteral("<VTDocumentWindowController>"),
                                 QStringLiteral("tabBar:didSelectItem:"), outcome.error);
        if (view_) {
            view_->setDetailStatus(VTLocalized::text("GET_DETAIL_FAILED"));
            view_->setDetailProgress(false);
        }
        break;
    case Outcome::Kind::NotJson:
        if (view_) {
            view_->setDetailStatus(VTLocalized::text("PARSE_DETAIL_FAILED"));
            view_->setDetailProgress(false);
        }
        break;
    case Outcome::Kind::Read:
        if (view_) {
            view_->setDetailStatus(VTLocalized::text("PARSE_DETAIL_SUCCESS"));
            view_->setDetailProgress(false);
            // The rows by their label texts, as the detail tab shows them.
            QMap<QString, QString> info;
            for (auto it = outcome.details.facts.cbegin(); it != outcome.details.facts.cend(); ++it)
                info.insert(VTLocalized::text(it.key().toLatin1().constData()), it.value());
            view_->displayDetailView(info, outcome.details.summary, outcome.details.tracks);
        }
        break;
    }
    fetching_ = false;
    Q_EMIT fetchFinished();
}
