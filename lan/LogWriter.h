#pragma once
// Writes the machines' logs for the main window, whose life is the program's:
// a line logged by a machine window reaches its file within about
// kSaveMs of program time however busy the sockets are, and a file that cannot
// be written keeps its lines here, after its window has closed too, and is
// tried again every kRetryMs until it takes them.
#include "lan-core/MachineLog.h"

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lan {

class TLogWriter : public QObject {
    Q_OBJECT
public:
    static constexpr int kSaveMs = 250;
    static constexpr int kRetryMs = 5000;

    // notSaved hears of each failed try (the file and the system's error
    // number), saved of a file that took its lines.
    using TNotSaved = std::function<void(const std::filesystem::path&, int)>;
    using TSaved = std::function<void(const std::filesystem::path&)>;
    TLogWriter(TNotSaved notSaved, TSaved saved, QObject* parent = nullptr);

    void Add(const std::filesystem::path& file, const std::string& line);
    // The file's log with the lines still to be written on top; 0 or the error of its read.
    int Read(const std::filesystem::path& file, machinelog::TMachineLog& log) const;
    // Empties the file's log and writes it now.
    void Clear(const std::filesystem::path& file);
    // Writes the file's lines now, whenever its last try was.
    void Save(const std::filesystem::path& file);
    // Tries every file with lines still to be written now; the files that
    // could not take them.
    std::vector<std::filesystem::path> SaveAll();

private:
    void Tick();
    // One try; true when the file holds its lines.
    bool Try(const std::filesystem::path& file);

    TNotSaved notSaved_;
    TSaved saved_;
    machinelog::TLogFiles files_;
    // Files whose last try failed: the program time of their next try.
    std::map<std::filesystem::path, std::int64_t> retryAt_;
    QTimer tick_;
    std::int64_t lastTick_ = 0;
};

} // namespace lan
