#pragma once

#include "platform/ProcessTerminating.h"

#include <sys/types.h>

namespace tarnwell {

// SIGTERM through a pidfd: the process is pinned before its owner, program and start time are checked, so
// the signal can only reach the process that passed the checks. Only processes of `ownUid` are asked;
// pid 1 and this process never are. SIGKILL is never sent.
class LiveProcessTerminator : public ProcessTerminating {
public:
    // The owner to accept; the real user id of this process unless a test says otherwise.
    explicit LiveProcessTerminator(uid_t ownUid);
    LiveProcessTerminator();

    Result requestTermination(qint32 pid, const QString& expectedExecutable,
                              std::optional<quint64> expectedStartTime) override;

private:
    uid_t ownUid_;
};

} // namespace tarnwell
