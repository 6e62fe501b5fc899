#pragma once
// A simulated embroidery machine for the link tests. It sits on the far side
// of a transport (a pseudo-terminal or the in-process USB pipe pair; TCP can
// follow as a further transport), records every byte and every command frame the PC
// sends, and answers as the test scripts it: ready, busy or silent to the state
// request, any reply to any frame, replies split over several writes with
// pauses between them, or several replies joined in one write.
//
// Frames are written here from their wire layouts, independently of the link's
// own frame code:
//   command (PC to machine): 6 zero bytes, "U<U", class, 16-bit LE length L, L bytes
//   reply (machine to PC):   "U>U", class, 16-bit LE length L, 3 command bytes, data
// All delays are program milliseconds of platform/Clock.
#include "platform/UsbPipePair.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// The machine's end of a link.
class MachineTransport {
public:
    virtual ~MachineTransport() = default;
    // Reads what the PC sent, waiting at most waitRealMs real milliseconds;
    // 0 when nothing came.
    virtual std::size_t Receive(std::uint8_t* buffer, std::size_t maxCount, int waitRealMs) = 0;
    // Writes all bytes to the PC in one write where the transport allows it.
    virtual bool Send(const std::uint8_t* bytes, std::size_t count) = 0;
};

// A pseudo-terminal pair: the machine holds the master, the PC opens
// DevicePath() as its serial port. The transport keeps the PC side open as
// well, so that the PC may close and reopen its port without losing the pair.
class PtyTransport : public MachineTransport {
public:
    PtyTransport();
    ~PtyTransport() override;
    bool IsValid() const { return master_ >= 0; }
    const std::string& DevicePath() const { return devicePath_; }
    std::size_t Receive(std::uint8_t* buffer, std::size_t maxCount, int waitRealMs) override;
    bool Send(const std::uint8_t* bytes, std::size_t count) override;

private:
    int master_ = -1;
    int slaveKeeper_ = -1;
    std::string devicePath_;
};

// The in-process USB pipe pair: the program opens its pipes through
// Pair()->MakeDevice(); each Send is one packet on the read pipe.
class UsbPairTransport : public MachineTransport {
public:
    UsbPairTransport() : pair_(std::make_shared<platform::UsbPipePair>()) {}
    const std::shared_ptr<platform::UsbPipePair>& Pair() const { return pair_; }
    std::size_t Receive(std::uint8_t* buffer, std::size_t maxCount, int waitRealMs) override {
        return pair_->MachineReceive(buffer, maxCount, waitRealMs);
    }
    bool Send(const std::uint8_t* bytes, std::size_t count) override {
        return pair_->MachineSend(bytes, count);
    }

private:
    std::shared_ptr<platform::UsbPipePair> pair_;
};

// A machine on the workshop's network: a TCP client that connects from its own
// loopback address (127.0.0.N) to the PC's server, as each machine comes from
// an address of its own.
class TcpTransport : public MachineTransport {
public:
    // Connects from localAddress (e.g. "127.0.0.5") to 127.0.0.1:port.
    TcpTransport(const std::string& localAddress, int port);
    ~TcpTransport() override;
    // Whether the server took the connection.
    bool IsConnected() const { return socket_ >= 0; }
    // Why it could not connect (an errno value); 0 when it did.
    int ConnectError() const { return connectError_; }
    // Whether the PC has closed the connection (seen by the last Receive).
    bool PeerClosed() const { return peerClosed_; }
    std::size_t Receive(std::uint8_t* buffer, std::size_t maxCount, int waitRealMs) override;
    bool Send(const std::uint8_t* bytes, std::size_t count) override;
    // The same, giving up only when the PC takes nothing for stallRealMs.
    bool Send(const std::uint8_t* bytes, std::size_t count, int stallRealMs);
    // Drops the connection at once with a reset, as a machine that is switched off mid-frame.
    void Reset();
    // The machine's end goes without a word and nothing the PC sends on the
    // connection is answered any more, as when the machine's cable is pulled or
    // its power cut. Takes the network administration right; false without it.
    bool GoSilent();

private:
    int socket_ = -1;
    int silent_ = -1;
    int connectError_ = 0;
    std::atomic<bool> peerClosed_{false};
};

// One piece of an answer: sent delayMs after the previous piece (or after the
// frame that caused it).
struct ReplyChunk {
    Bytes bytes;
    int delayMs = 0;
};
using ReplyScript = std::vector<ReplyChunk>;

// A command frame as received, the six leading bytes included.
struct ReceivedFrame {
    Bytes bytes;
    // Program time of its arrival (platform/Clock).
    std::int64_t atMs = 0;
    char Class() const;
    // The three bytes after the length field.
    std::string Command() const;
};

class SimulatedMachine {
public:
    enum class StateAnswer { Ready, Busy, Silent };

    explicit SimulatedMachine(std::unique_ptr<MachineTransport> transport);
    ~SimulatedMachine();
    SimulatedMachine(const SimulatedMachine&) = delete;
    SimulatedMachine& operator=(const SimulatedMachine&) = delete;

    // A machine on a new pseudo-terminal that the settings name as serial port
    // COM`port`; null when no pseudo-terminal could be had.
    static std::unique_ptr<SimulatedMachine> OnSerialPort(int port);

    MachineTransport& Transport() { return *transport_; }

    // How the machine answers the state request "RJ" FF: ready ("DSN"), busy
    // ("DSM") or not at all, delayMs after the request has arrived.
    void SetStateAnswer(StateAnswer answer, int delayMs = 0);
    // The remote console's requests: "RI" FF is answered with "PI" FF carrying
    // infoData (the bytes from offset 9; no answer while it is empty), "RK" FF
    // with the speed ("PX" FF) and "RH" FF with the stitch counter ("PH" FF).
    void SetMachineInfo(const Bytes& infoData);
    void SetSpeed(std::uint16_t speed);
    void SetStitchCounter(std::int32_t stitches);
    // The data of a "PI" FF reply (offset 9 on): design present, number, name
    // (at most 9 bytes), stitches, design top, cap frame, needle, model,
    // convert cap, cap mode.
    struct MachineInfo {
        bool hasDesign = true;
        std::uint8_t number = 0;
        std::string name;
        std::uint32_t stitches = 0;
        bool designTop = false;
        bool capFrame = false;
        std::uint8_t needle = 1;
        std::uint8_t model = 1;
        bool convertCap = false;
        std::uint8_t capMode = 0;
    };
    static Bytes MachineInfoData(const MachineInfo& info);
    // The settings of the machine's current design that the remote setting
    // dialogs read: "RAD" is answered with "RAD", "RRP" with "RRP", "ROF" with
    // "POF" and "ROG" with "PO" FF, "RND" with "PN" FF and "RFO" with "PF" FF,
    // each carrying its data (the bytes from offset 9); a request whose data is
    // empty is not answered.
    enum class Setting { Adjust, Repeat, Offset, Origin, Needle, FrameOut };
    void SetSettingData(Setting setting, const Bytes& data);

    // The console's moves: "D>/" and "D</" move the machine's needle (from
    // `needle`) and are answered with "PL" FF carrying it, "DT" Y/N with
    // 'O' "DT" Y/N; with answers off neither is answered.
    void SetMoveAnswers(bool answer, std::uint8_t needle = 1);
    // "RW" FF is answered with "FD" FF carrying stitch and colour change.
    void SetDirectData(std::int32_t stitch, std::uint16_t change);
    // The design memory: "RD" FF is answered with "PPN", and each "PPP"
    // (select, delete, rename) changes the memory and is answered with a
    // fresh "PPN"; with answer off nothing is answered.
    struct PatternRecord {
        std::uint8_t number = 0;
        std::string name;
        std::uint32_t stitches = 0;
    };
    void SetPatternMemory(std::uint8_t current, const std::vector<PatternRecord>& records,
                          bool answer = true);
    static Bytes PatternListData(std::uint8_t current, const std::vector<PatternRecord>& records);

    // Answers every other frame; an empty script answers nothing. It runs on the
    // machine's thread with the machine locked: it must not call the machine.
    using Responder = std::function<ReplyScript(const ReceivedFrame&)>;
    void SetResponder(Responder responder);

    // Sends now (chunk by chunk with their delays).
    void Send(const ReplyScript& script);
    void Send(const Bytes& bytes);

    Bytes ReceivedBytes() const;
    std::vector<ReceivedFrame> ReceivedFrames() const;
    void ClearReceived();
    // Waits until at least count bytes / frames have arrived; false on time-out.
    bool WaitForBytes(std::size_t count, int timeoutMs) const;
    bool WaitForFrames(std::size_t count, int timeoutMs) const;
    // Waits until every scripted chunk has been written.
    bool WaitUntilSent(int timeoutMs) const;

    // Reply frames, written from their layout.
    static Bytes Reply(char classLetter, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3,
                       const Bytes& data = {});
    static Bytes ReadyReply();
    static Bytes BusyReply();
    static Bytes ErrorReply(std::uint8_t number);
    // Cuts bytes into chunks of the given sizes (the rest is the last chunk),
    // each sent gapMs after the one before.
    static ReplyScript Split(const Bytes& bytes, const std::vector<std::size_t>& sizes, int gapMs);

private:
    void Run();
    void ParseFramesLocked(std::vector<ReceivedFrame>& fresh);
    // The answer to a setting request, empty when there is none.
    Bytes SettingReplyLocked(const ReceivedFrame& frame) const;
    void ScheduleLocked(const ReplyScript& script);
    // The answer to a move, direct or design-memory frame, empty when there is none.
    Bytes ConsoleReplyLocked(const ReceivedFrame& frame);

    std::unique_ptr<MachineTransport> transport_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    StateAnswer stateAnswer_ = StateAnswer::Ready;
    int stateDelayMs_ = 0;
    Responder responder_;
    Bytes machineInfo_;
    std::map<Setting, Bytes> settingData_;
    std::uint16_t speed_ = 0;
    std::int32_t stitchCounter_ = 0;
    bool moveAnswers_ = true;
    int needle_ = 1;
    bool hasDirect_ = false;
    std::int32_t directStitch_ = 0;
    std::uint16_t directChange_ = 0;
    bool patternAnswers_ = false;
    std::uint8_t patternCurrent_ = 0;
    std::vector<PatternRecord> patterns_;
    Bytes received_;
    std::size_t scanPosition_ = 0;
    std::vector<ReceivedFrame> frames_;
    std::multimap<std::int64_t, Bytes> pending_; // due time (program ms) -> bytes
    bool stop_ = false;
    std::thread thread_;
};

} // namespace testsupport
