/*
 * Moves a newly posted notice into the shown slot and clears it after its time, so a notice shown
 * at 10.0 s is dropped at the first call from 14.0 s on.
 */
#include "gui/canvas/HostNotice.h"

namespace gui {

const std::string& takeNotice(CanvasHost& host, double now) {
    if (!host.notice.empty()) {
        host.noticeShown = std::move(host.notice);
        // A moved-from string has unspecified contents; without this the notice could be taken
        // again.
        host.notice.clear();
        host.noticeShownAt = now;
    } else if (!host.noticeShown.empty() && !(now - host.noticeShownAt < kNoticeSeconds)) {
        host.noticeShown.clear();
    }
    return host.noticeShown;
}

}  // namespace gui
