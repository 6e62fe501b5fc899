/*
 * Starts programs with QProcess: a detached start hands program, arguments and working folder to
 * QProcess, while a waited run forwards the child's output to this process's channels.
 * SystemProcesses returns one shared starter.
 */
#include "platform/Processes.h"

#include "platform/Clock.h"

#include <QProcess>
#include <QStringList>

namespace platform {
namespace {
QStringList ToList(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    return list;
}

class QtProcessStarter final : public ProcessStarter {
public:
    bool StartDetached(const ProcessCommand& command) override {
        return QProcess::startDetached(QString::fromStdString(command.program), ToList(command.arguments),
                                       QString::fromStdString(command.workingFolder.string()));
    }

    ProcessOutcome RunAndWait(const ProcessCommand& command, int limitMs) override {
        ProcessOutcome outcome;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        if (!command.workingFolder.empty())
            process.setWorkingDirectory(QString::fromStdString(command.workingFolder.string()));
        process.start(QString::fromStdString(command.program), ToList(command.arguments));
        // Starting and finishing each get the full scaled limit, so a run may take up to twice
        // limitMs before it is given up.
        if (!process.waitForStarted(ScaledInterval(limitMs)))
            return outcome;
        outcome.started = true;
        if (!process.waitForFinished(ScaledInterval(limitMs))) {
            // A program past its limit is killed and reaped before returning, leaving finished
            // false.
            process.kill();
            process.waitForFinished(-1);
            return outcome;
        }
        outcome.finished = true;
        // A crash reports -1 instead of Qt's exit code.
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return outcome;
    }
};
} // namespace

ProcessStarter& SystemProcesses() {
    static QtProcessStarter starter;
    return starter;
}

} // namespace platform
