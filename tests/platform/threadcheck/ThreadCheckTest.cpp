// What the thread checker's run sees with the project's suppressions.
#include <threadcheck/HandOff.h>

#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

// Receivers whose slots are member functions. Outside the anonymous namespace, as the program's own
// receivers are: the checker then names the code of Qt's slot object for them by its full name.
struct HoldingReceiver : QObject {
    // The slot holds an emission while `hold` is set, telling so through `entered`.
    std::atomic<bool>* hold = nullptr;
    std::atomic<bool>* entered = nullptr;
    void onNameChanged(const QString&)
    {
        if (hold->load(std::memory_order_relaxed)) {
            entered->store(true, std::memory_order_relaxed);
            while (hold->load(std::memory_order_relaxed)) {
            }
        }
    }
};

struct CountingReceiver : QObject {
    int calls = 0; // unguarded: the race is the point
    void onNameChanged(const QString&) { ++calls; }
};

namespace {

// Frame memory shown through a QImage, as the image window shows a camera's frame. One thread writes
// the frame while another copies the image; the copy is Qt's own code, which reads our memory.
void raceOfAFrameWithQtsCopyOfIt()
{
    static unsigned char frame[64 * 48];
    const QImage view(frame, 64, 48, 64, QImage::Format_Grayscale8);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (unsigned char& pixel : frame)
            pixel = 0x40;
        written.store(true, std::memory_order_relaxed); // no hand-off: the race is the point
    });
    std::thread copier([&] {
        while (!written.load(std::memory_order_relaxed)) {
        }
        const QImage copy = view.copy();
        (void)copy;
    });
    writer.join();
    copier.join();
}

// A member-function slot called on one thread while the owner, which that thread synchronised with,
// disconnects it during a second thread's emission: Qt frees its slot object at the end of that
// emission, after the first call by its own reference count, which the checker does not see. So a
// camera's buffer disconnected on the GUI thread while the display thread hands it home after the grab
// thread did.
void slotObjectFreedByAnotherEmission()
{
    QObject sender;
    HoldingReceiver receiver;
    std::atomic<bool> hold{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> secondGo{false};
    std::atomic<bool> finish{false};
    receiver.hold = &hold;
    receiver.entered = &entered;
    const QMetaObject::Connection connection = QObject::connect(
        &sender, &QObject::objectNameChanged, &receiver, &HoldingReceiver::onNameChanged, Qt::DirectConnection);
    std::mutex mutex;
    bool firstDone = false;
    // Started first, and told to go with relaxed stores only, so that it learns of the others through
    // Qt alone. Both threads live to the end, so the checker keeps their accesses apart.
    std::thread second([&] {
        while (!secondGo.load(std::memory_order_relaxed)) {
        }
        sender.setObjectName("second");
        while (!finish.load(std::memory_order_relaxed)) {
        }
    });
    std::thread first([&] {
        sender.setObjectName("first");
        {
            std::lock_guard<std::mutex> lock(mutex);
            firstDone = true;
        }
        while (!finish.load(std::memory_order_relaxed)) {
        }
    });
    for (bool done = false; !done;) {
        std::lock_guard<std::mutex> lock(mutex);
        done = firstDone;
    }
    hold.store(true, std::memory_order_relaxed);
    secondGo.store(true, std::memory_order_relaxed);
    while (!entered.load(std::memory_order_relaxed)) {
    }
    QObject::disconnect(connection);
    hold.store(false, std::memory_order_relaxed);
    finish.store(true, std::memory_order_relaxed);
    second.join();
    first.join();
}

// Two threads emit at once into a member-function slot that counts without a lock: our race, inside
// Qt's slot call.
void raceInAMemberSlot()
{
    QObject sender;
    CountingReceiver receiver;
    QObject::connect(&sender, &QObject::objectNameChanged, &receiver, &CountingReceiver::onNameChanged,
                     Qt::DirectConnection);
    std::atomic<int> started{0};
    std::atomic<int> done{0};
    const auto emitter = [&](const char* name) {
        ++started;
        while (started.load() < 2) {
        }
        for (int i = 0; i < 100; ++i)
            receiver.onNameChanged(QString()); // the slot's own code, as an emission runs it
        sender.setObjectName(name);
        ++done;
        while (done.load() < 2) {
        }
    };
    std::thread a(emitter, "a");
    std::thread b(emitter, "b");
    a.join();
    b.join();
}

} // namespace

// Run only as children of the test below.
TEST(ThreadCheckChild, DISABLED_RaceOfAFrameWithQtsCopyOfIt)
{
    raceOfAFrameWithQtsCopyOfIt();
}

TEST(ThreadCheckChild, DISABLED_SlotObjectFreedByAnotherEmission)
{
    slotObjectFreedByAnotherEmission();
}

TEST(ThreadCheckChild, DISABLED_RaceInAMemberSlot)
{
    raceInAMemberSlot();
}

// The suppressions let Qt's own hand-offs go, never a race of our memory: a frame written by one thread
// while another copies its image is reported, and so is a race inside a slot that Qt calls; the free
// of a slot object that Qt orders after its last call is not.
TEST(ThreadCheck, ReportsRacesOfOurMemoryAndNotQtsOwnHandOffs)
{
#if !defined(THREADCHECK_TSAN)
    GTEST_SKIP() << "only the ThreadSanitizer build checks races";
#endif
    const struct {
        const char* child;
        bool reported;
    } cases[] = {
        {"RaceOfAFrameWithQtsCopyOfIt", true},
        {"RaceInAMemberSlot", true},
        {"SlotObjectFreedByAnotherEmission", false},
    };
    for (const auto& c : cases) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TSAN_OPTIONS", QStringLiteral("suppressions=%1 exitcode=66").arg(TSAN_SUPPRESSIONS));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests",
                     QStringLiteral("--gtest_filter=ThreadCheckChild.DISABLED_%1").arg(c.child)});
        ASSERT_TRUE(child.waitForFinished(120000)) << c.child << ": the child did not end";
        const QByteArray report = child.readAllStandardError();
        EXPECT_EQ(child.exitCode(), c.reported ? 66 : 0) << c.child << "\n" << report.toStdString();
        EXPECT_EQ(report.contains("WARNING: ThreadSanitizer: data race"), c.reported)
            << c.child << "\n" << report.toStdString();
    }
}
