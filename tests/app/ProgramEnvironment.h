#pragma once

#include "tests/support/TempDir.h"

#include <QProcessEnvironment>
#include <QString>

#include <atomic>
#include <semaphore.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The environment the program runs in under a test: a home of its own (settings, runtime
// folder), Spanish texts, and a single-instance channel of its own so that tests running at
// once (and a real instance) never meet. The channel's objects outlive the processes: they
// are removed with this object.
class CProgramEnvironment {
public:
    explicit CProgramEnvironment(const char* channelPrefix)
    {
        static std::atomic<int> counter{0};
        m_env = QProcessEnvironment::systemEnvironment();
        const QString home = QString::fromStdString(m_home.Path());
        m_env.insert("HOME", home);
        m_env.insert("XDG_CONFIG_HOME", home + "/config");
        m_env.insert("XDG_CONFIG_DIRS", home + "/machine");
        m_env.insert("XDG_RUNTIME_DIR", home);
        m_env.insert("CLIPHARVEST_CHANNEL", QStringLiteral("-%1-%2-%3").arg(channelPrefix).arg(::getpid()).arg(counter++));
        m_env.insert("LANG", "es_ES.UTF-8");
        m_env.remove("LC_ALL");
        m_env.remove("LC_MESSAGES");
    }
    ~CProgramEnvironment()
    {
        const std::string suffix = m_env.value("CLIPHARVEST_CHANNEL").toStdString();
        ::shm_unlink(("/DownloaderExecute" + suffix).c_str());
        for (const char* name : {"/DownloaderRequest", "/DownloaderReady", "/DownloaderSender"})
            ::sem_unlink((name + suffix).c_str());
    }
    CProgramEnvironment(const CProgramEnvironment&) = delete;
    CProgramEnvironment& operator=(const CProgramEnvironment&) = delete;

    QProcessEnvironment& Get() { return m_env; }
    const CTempDir& Home() const { return m_home; }

private:
    CTempDir m_home;
    QProcessEnvironment m_env;
};
