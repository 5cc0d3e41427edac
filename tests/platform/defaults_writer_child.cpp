// Sets a large value and a preference over and over in the live preference store at the path given,
// printing the number of each round once both sets have returned, until it is killed. The test kills it
// at random moments and reads what the files hold.
//
// Usage: platform_defaults_writer_child <defaults.json> <first round>

#include "DefaultsWriterValues.h"
#include "platform/linux/JsonFileUserDefaults.h"

#include <QCoreApplication>

#include <cstdio>

using namespace tarnwell;

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 2;
    JsonFileUserDefaults defaults(QString::fromLocal8Bit(argv[1]));
    for (qint64 round = QByteArray(argv[2]).toLongLong();; ++round) {
        defaults.setValue(testing::largeKey, testing::largeValue(round));
        defaults.setValue(testing::preferenceKey, round);
        std::printf("%lld\n", static_cast<long long>(round));
        std::fflush(stdout);
    }
}
