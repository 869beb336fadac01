// A temporary program directory with the install database, a registry file
// and the derived names pointed at them, for the main window's tests.
#pragma once

#include "core/FileMan.h"
#include "core/Version.h"
#include "platform/MessageBox.h"
#include "platform/ProgramPaths.h"
#include "tests/common/ModalWait.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

namespace mainwin_test {

inline std::string ReadAll(const std::string& path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

inline void WriteAll(const std::string& path, const std::string& bytes)
{
    QFile f(QString::fromStdString(path));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes.data(), qint64(bytes.size()));
}

inline bool Exists(const std::string& path) { return QFileInfo(QString::fromStdString(path)).exists(); }

class TProgramDir {
public:
    // The registry file starts as given (empty text: no file at all).
    explicit TProgramDir(bool withIni = true, const std::string& registryText = {})
    {
        QDir().mkpath(qEnvironmentVariable("LW_TEST_TMP"));
        root_ = std::make_unique<QTemporaryDir>(qEnvironmentVariable("LW_TEST_TMP") + "/prog-XXXXXX");
        base = root_->path().toStdString() + "/";
        dir = base + "home/";
        mixDir = base + "mix/";
        registry = base + "registry.ini";
        QDir().mkpath(QString::fromStdString(dir));
        QDir().mkpath(QString::fromStdString(mixDir));
        if (withIni)
            QFile::copy(LW_DIST_DIR "/LW.ini", QString::fromStdString(dir + "LW.ini"));
        if (!registryText.empty())
            WriteAll(registry, registryText);
        setenv("LW_REGISTRY", registry.c_str(), 1);
        unsetenv("MIXDIR");
        platform::InitProgramPaths(dir + "LW");
        core::InitVersion();
    }

    // A Mixmaster key naming the Mix directory, with the real library in it.
    std::string MixRegistry(const std::string& more = {}) const
    {
        return "[Software/Lanternwick]\n" + more + "[Software/Mixmaster]\nMixDir=" + mixDir + "\n";
    }
    void InstallMixlib() const
    {
        QFile::copy(LW_BINARY_DIR "/mixmaster/mixlib.so", QString::fromStdString(mixDir + "mixlib.so"));
    }

    std::string base, dir, mixDir, registry;

private:
    std::unique_ptr<QTemporaryDir> root_;
};

using testutil::ExpectModalsAnswered;
using testutil::OnModal;

} // namespace mainwin_test
