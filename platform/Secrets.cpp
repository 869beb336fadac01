#include "platform/Secrets.h"

#include <QByteArray>
#include <QString>

#include <cstring>

namespace platform {

namespace {

// Keeps the stores above it: the compiler may not drop a write the program
// never reads back.
void Barrier(void* p) { asm volatile("" : : "r"(p) : "memory"); }

} // namespace

void WipeBytes(void* data, size_t size)
{
    if (data != nullptr && size > 0)
        ::explicit_bzero(data, size);
}

void BurnString(std::string& s)
{
    // The spare capacity may still hold an earlier, longer secret.
    s.resize(s.capacity());
    std::memset(s.data(), ' ', s.size());
    Barrier(s.data());
    s.clear();
}

void BurnString(QByteArray& s)
{
    char* p = s.data(); // detaches: a shared copy keeps its own bytes
    std::memset(p, ' ', static_cast<size_t>(s.size()));
    Barrier(p);
    s.clear();
}

void BurnString(QString& s)
{
    QChar* p = s.data();
    for (qsizetype i = 0; i < s.size(); ++i)
        p[i] = QChar(u' ');
    Barrier(p);
    s.clear();
}

} // namespace platform
