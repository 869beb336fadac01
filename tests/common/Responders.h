// The box and file responders for Qt tests: a responder that goes while
// answers given to it are still unused fails its test, since the boxes or
// prompts the test counted on never came.
#pragma once

#include "platform/FilePrompt.h"
#include "platform/MessageBox.h"

#include <QtTest>

#include <source_location>

namespace testutil {

inline void ExpectAnswersUsed(int unused, const char* what, const std::source_location& where)
{
    if (unused == 0 || QTest::currentTestFailed())
        return;
    const QByteArray message = QByteArray::number(unused) + " " + what +
        " answer(s) given to the responder made here were never used";
    if (QTest::currentTestFunction() != nullptr)
        QTest::qFail(message.constData(), where.file_name(), int(where.line()));
    else
        qCritical("%s (%s:%u)", message.constData(), where.file_name(), unsigned(where.line()));
}

class TBoxAnswers : public platform::BoxResponder {
public:
    explicit TBoxAnswers(std::source_location where = std::source_location::current()) : where_(where) {}
    ~TBoxAnswers() { ExpectAnswersUsed(Unused(), "box", where_); }

private:
    std::source_location where_;
};

class TFileAnswers : public platform::FileResponder {
public:
    explicit TFileAnswers(std::source_location where = std::source_location::current()) : where_(where) {}
    ~TFileAnswers() { ExpectAnswersUsed(Unused(), "file prompt", where_); }

private:
    std::source_location where_;
};

} // namespace testutil
