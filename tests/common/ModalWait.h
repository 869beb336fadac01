// Answering modal dialogs from a Qt test. A wait acts on the next modal of
// its type and never answers a dialog of a later test; a modal that nothing
// answers, or that stays open after its answer, fails the test at the
// deadline and is closed, so no test stays blocked in exec().
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <source_location>
#include <vector>

namespace testutil {

// How long a modal may stay open unanswered while the test awaits another,
// or open after its answer.
constexpr int kModalDeadlineMs = 20000;
// How long one may stay open while the test awaits none: a test's own driver
// may be working it.
constexpr int kUnwatchedModalDeadlineMs = 45000;

// The test function and data row now running.
inline QString CurrentTest()
{
    const char* function = QTest::currentTestFunction();
    const char* tag = QTest::currentDataTag();
    return QString::fromLatin1(function ? function : "") +
        (tag ? QStringLiteral("(%1)").arg(QString::fromLatin1(tag)) : QString());
}

// Records a failure where the wait was made; nothing when no test runs.
inline void FailAt(const QString& message, const std::source_location& where)
{
    if (QTest::currentTestFunction() != nullptr)
        QTest::qFail(qPrintable(message), where.file_name(), int(where.line()));
    else
        qCritical("%s (%s:%u)", qPrintable(message), where.file_name(), unsigned(where.line()));
}

// Ends a modal that keeps a test blocked, whatever close check it has.
inline void ForceClose(QWidget* widget)
{
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->QDialog::done(QDialog::Rejected);
    else
        widget->close();
}

struct ModalWaitState {
    const QMetaObject* type = nullptr;
    std::function<void(QWidget*)> action;
    std::source_location where;
    QString test;
    QTimer* timer = nullptr;
    QElapsedTimer clock;
    bool answered = false;
    bool failedBefore = false; // the test had failed before the answer
    QPointer<QWidget> modal;   // the one it answered
};

inline std::vector<std::shared_ptr<ModalWaitState>>& ModalWaits()
{
    static std::vector<std::shared_ptr<ModalWaitState>> waits;
    return waits;
}

inline QString Awaited(const ModalWaitState& wait)
{
    return QStringLiteral("the %1 awaited by OnModal in %2")
        .arg(QString::fromLatin1(wait.type->className()), wait.test);
}

inline void EndWait(const std::shared_ptr<ModalWaitState>& wait)
{
    auto& waits = ModalWaits();
    waits.erase(std::remove(waits.begin(), waits.end(), wait), waits.end());
    if (wait->timer) {
        wait->timer->stop();
        wait->timer->deleteLater();
        wait->timer = nullptr;
    }
}

// True when another wait has answered this modal and it is still open: a
// dialog is answered once, even when it closes later than its answer.
inline bool BeingAnswered(QWidget* modal)
{
    for (const auto& wait : ModalWaits())
        if (wait->answered && wait->modal == modal)
            return true;
    return false;
}

// The oldest unanswered wait that takes this modal.
inline std::shared_ptr<ModalWaitState> WaitFor(QWidget* modal)
{
    for (const auto& wait : ModalWaits())
        if (!wait->answered && wait->type->cast(modal) != nullptr)
            return wait;
    return nullptr;
}

inline void PollWait(const std::shared_ptr<ModalWaitState>& wait)
{
    if (CurrentTest() != wait->test) {
        // Its test ended without it: it answers nothing of this one.
        if (!wait->answered)
            FailAt(Awaited(*wait) + QStringLiteral(" was never shown; that test ended"), wait->where);
        EndWait(wait);
        return;
    }
    if (wait->answered) {
        if (!wait->modal || !wait->modal->isVisible()) {
            EndWait(wait);
        } else if (QTest::currentTestFailed() != wait->failedBefore || wait->clock.elapsed() > kModalDeadlineMs) {
            // A check in the answer failed, or the answer did not close it.
            if (QTest::currentTestFailed() == wait->failedBefore)
                FailAt(Awaited(*wait) + QStringLiteral(" stayed open after it was answered"), wait->where);
            QPointer<QWidget> modal = wait->modal;
            EndWait(wait);
            if (modal)
                ForceClose(modal);
        }
        return;
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && !BeingAnswered(modal) && WaitFor(modal) == wait) {
        wait->answered = true;
        wait->modal = modal;
        wait->failedBefore = QTest::currentTestFailed();
        wait->action(modal);
        wait->clock.restart();
    }
}

inline bool AnyUnanswered()
{
    for (const auto& wait : ModalWaits())
        if (!wait->answered)
            return true;
    return false;
}

// The waits still unanswered, for a failure message.
inline QString PendingWaits()
{
    QStringList names;
    for (const auto& wait : ModalWaits())
        if (!wait->answered)
            names << QStringLiteral("%1 (OnModal at %2:%3)")
                         .arg(QString::fromLatin1(wait->type->className()),
                              QString::fromLatin1(wait->where.file_name()))
                         .arg(wait->where.line());
    return names.isEmpty() ? QStringLiteral("no OnModal wait") : names.join(QStringLiteral(", "));
}

// Watches for a modal that nothing answers, which would keep its test in
// exec() for ever: after the deadline the test fails and the modal is closed.
// ctest's time-out (at least 60 s for a Qt test) would end the whole binary
// later, naming nothing.
class TModalWatchdog {
public:
    void Poll()
    {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return;
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || BeingAnswered(modal) || WaitFor(modal)) {
            stuck_ = nullptr;
            return;
        }
        if (modal != stuck_) {
            stuck_ = modal;
            since_.start();
            return;
        }
        const int deadline = AnyUnanswered() ? kModalDeadlineMs : kUnwatchedModalDeadlineMs;
        if (since_.elapsed() <= deadline)
            return;
        const std::source_location here = std::source_location::current();
        FailAt(QStringLiteral("a %1 \"%2\" stayed open %3 s with nothing to answer it; awaited: %4")
                   .arg(QString::fromLatin1(modal->metaObject()->className()), modal->windowTitle())
                   .arg(deadline / 1000)
                   .arg(PendingWaits()),
               here);
        stuck_ = nullptr;
        ForceClose(modal);
    }

private:
    QPointer<QWidget> stuck_;
    QElapsedTimer since_;
};

// Runs action on the next modal widget of type T once it is shown.
template <typename T>
void OnModal(std::function<void(T*)> action, std::source_location where = std::source_location::current())
{
    auto wait = std::make_shared<ModalWaitState>();
    wait->type = &T::staticMetaObject;
    wait->action = [action = std::move(action)](QWidget* modal) { action(static_cast<T*>(modal)); };
    wait->where = where;
    wait->test = CurrentTest();
    wait->clock.start();
    // Owned by the application, so a timer still waiting at exit is freed.
    wait->timer = new QTimer(QCoreApplication::instance());
    wait->timer->setInterval(10);
    std::weak_ptr<ModalWaitState> weak = wait;
    QObject::connect(wait->timer, &QTimer::timeout, [weak] {
        if (auto held = weak.lock())
            PollWait(held);
    });
    ModalWaits().push_back(wait);
    wait->timer->start();
}

// Called from a test's cleanup(): fails the test for every wait of it that
// answered nothing, and ends all of them.
inline void ExpectModalsAnswered()
{
    const auto waits = ModalWaits();
    for (const auto& wait : waits) {
        if (!wait->answered && wait->test == CurrentTest() && !QTest::currentTestFailed())
            FailAt(Awaited(*wait) + QStringLiteral(" was never shown"), wait->where);
        EndWait(wait);
    }
}

} // namespace testutil
