#include "detection/StoreOwnership.h"

#include "TemporaryHome.h"

#include <QtTest/QtTest>

#include <pwd.h>
#include <unistd.h>

using namespace tarnwell;

class StoreOwnershipTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theUsersOwnFilesMayGoToTheTrash() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral("models/model.gguf"), "GGUF");
        QVERIFY(!otherUsersStoreReason(file));
        QVERIFY(!otherUsersStoreReason(home.path(QStringLiteral("models"))));
        // Nothing there, nothing to refuse.
        QVERIFY(!otherUsersStoreReason(home.path(QStringLiteral("models/gone.gguf"))));
    }

    // Seen by anyone else, the same file is another user's, and the reason names its owner.
    void anotherUsersFileIsKept() {
        testing::TemporaryHome home;
        const QString file = home.writeFile(QStringLiteral("store/blobs/sha256-0"), "GGUF");
        const std::optional<QString> reason = otherUsersStoreReason(file, ::getuid() + 1);
        QVERIFY(reason);
        const passwd* owner = ::getpwuid(::getuid());
        QVERIFY(owner);
        QVERIFY2(reason->contains(QStringLiteral("\u201c%1\u201d").arg(QString::fromLocal8Bit(owner->pw_name))),
                 qPrintable(*reason));
        QVERIFY(reason->contains(QStringLiteral("Trash")));
        // A link is judged as the link, which the user made in a folder of their own.
        const QString link = home.makeLink(QStringLiteral("mine/link.gguf"), file);
        QVERIFY(otherUsersStoreReason(link, ::getuid() + 1));
        QVERIFY(!otherUsersStoreReason(link));
    }
};

QTEST_GUILESS_MAIN(StoreOwnershipTest)
#include "tst_StoreOwnership.moc"
