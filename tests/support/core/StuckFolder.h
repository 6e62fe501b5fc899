#pragma once
// A folder that stops answering, as a network share does when its server or
// line goes: a file system of the test's own (FUSE), served by threads of the
// test program. While it is held every call on it (the folder's own stat,
// lookups, stat and open of its files, reads, listings, the free space) waits
// until it is released, as long as that takes; the calling thread is stuck in
// the kernel meanwhile, whichever process it belongs to. It may also answer
// every call, only slowly (a busy share far away), and takes files written
// into it, and folders one level deep (no links but as its modes say). Its
// files and folders keep their modes, owners and times as a disk does; the
// times are those of the share's own clock. A file open when its name is
// removed keeps its bytes, as on a disk, until it is closed: it is read,
// written, truncated and synced through its descriptor (but not told: the
// kernel asks for a stat through a descriptor by the file's name, which it no
// longer has, and gets ESTALE). Each file and folder has an inode number of
// its own, the same through every mount. A rename into one of its folders
// goes into the folder the path named when the call came, as a share names
// it by its handle: a call held while that folder took another name lands
// there, one held while the folder went finds none. Its listings tell no
// entry's kind (DT_UNKNOWN), as FUSE views and NFS listings without
// READDIRPLUS do, unless AnswerAtOnce makes them give it.
//
// A test program never waits on its own folders for ever: when it dies while
// a thread of it waits in one (a sanitizer's report, an assertion, a signal,
// exit() with a folder mounted) the connections of its folders are aborted,
// so that every waiting call fails and the program ends. Its exit handler,
// its handlers of the fatal signals and the sanitizers' death callback do so
// from inside; a watcher process, started with its first folder, does so for
// the deaths nothing inside can see (SIGKILL), and unmounts what is left.
// Its folders are mounted as "qimra-stuck-<pid of the program>".
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct fuse;

namespace testsupport {

class TStuckFolder {
public:
    // Empty when such a folder can be mounted here; otherwise why not (for a
    // test to skip with). The answer of a trial mount, made once.
    static std::string Unavailable();
    // The environment variable through which a test lends its folder to a
    // program it starts (the folder's path): that program keeps it in its
    // mount table where it takes one of its own.
    static constexpr const char* kLentFolderVariable = "QIMRA_LENT_STUCK_FOLDER";

    // Who may reach the mounted folder: only the test program's own user,
    // whom it lets do all it asks (the modes are kept and told, not
    // checked), or any user, each let in by the modes and owners of the
    // files and folders as the kernel checks them on a disk (a process that
    // took another user's identity can be refused).
    enum class TReach { ThisUser, AnyUser };
    // How many of its calls it serves at once: many, as a share does (a
    // held call never holds the others), or one at a time, which a test of
    // processes cut at any call takes: the file system library's own
    // bookkeeping of a dying process's names, served beside a call on the
    // same names, can stop it (an assertion of its own).
    enum class TServe { ManyAtOnce, OneAtATime };

    // Mounts an empty folder at a fresh mount point in parent (the system's
    // temporary folder by default); throws when it cannot.
    explicit TStuckFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path(),
                          TReach reach = TReach::ThisUser, TServe serve = TServe::ManyAtOnce);
    // The same folder mounted a second time (as another computer, or a
    // second mount on this one, sees a share): the same files, under another
    // device number (their inode numbers those of the share, the same), its
    // locks its own, and its own way of answering (held, slow, its modes).
    TStuckFolder(TStuckFolder& same, const std::filesystem::path& parent = std::filesystem::temp_directory_path(),
                 TReach reach = TReach::ThisUser, TServe serve = TServe::ManyAtOnce);
    // Releases every waiting call and unmounts.
    ~TStuckFolder();
    TStuckFolder(const TStuckFolder&) = delete;
    TStuckFolder& operator=(const TStuckFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Puts a file in the folder (its name as given: names are case-sensitive).
    void AddFile(const std::string& name, std::vector<unsigned char> bytes);
    // The names of its files and their bytes; a folder in it as its name and
    // "/", a file in that folder as "<folder>/<name>".
    std::map<std::string, std::vector<unsigned char>> Files() const;
    // Its files from now on are these, and no folder.
    void Replace(const std::map<std::string, std::vector<unsigned char>>& files);
    // From now on every call waits; with a count, only after that many more
    // calls were answered (a file that answers its stat and then hangs in its
    // read: HoldAfterReads(0) lets every lookup and stat through and holds the
    // first read).
    void Hold();
    void HoldAfterReads(int reads);
    // From now on every call is answered, each after delay (zero: at once);
    // with a count, only that many more calls, the later ones at once.
    void AnswerSlowly(std::chrono::milliseconds delay, int calls = -1);
    // The folder answers as it does until a file of name is looked up; from
    // then on it holds every call, or answers each only after delay (a share
    // whose server goes, or grows slow, as a save looks at its target).
    void HoldFromLookupOf(const std::string& name);
    void AnswerSlowlyFromLookupOf(const std::string& name, std::chrono::milliseconds delay);
    // From the nth write call of a kind on ("create", "write", "rename",
    // "unlink"), every call waits: the share goes in the middle of a change.
    void HoldAtCall(const std::string& call, int nth = 1);
    void Release();
    // From now on a hard link is made, as a file of its own number (some
    // shares answer links so): a copy under the new name.
    void LinksOfTheirOwnNumber();
    // From now on a hard link is a second name of the same file, as on a disk
    // or an NFS share: what is written through one name is read through the
    // other, a stat through either gives the same inode number and counts
    // the names in st_nlink, and the file goes with its last name. A rename
    // of one name of a file onto another of its names does nothing and
    // succeeds (both names stay), as POSIX says. With NoRenameFlag() this is
    // the share the product meets on NFS.
    void RealLinks();
    // From now on a rename that must not replace (RENAME_NOREPLACE) is
    // refused as unknown (EINVAL), as many shares do.
    void NoRenameFlag();
    // From now on names are found in any case (ASCII), as on a USB stick's
    // vfat or a server that resolves names in any case: a call naming a file
    // or folder in another case reaches it, one folder's names never differ
    // only in case, and a file renamed over an entry of its name in another
    // case takes that entry's place under the entry's name (as vfat keeps
    // it); a rename of an entry to its own name in another case gives it
    // that case. The share's, for all its mounts.
    void KeepNamesInAnyCase();
    // From now on a file written gets its time when it is closed, not as it
    // is written (some servers do so).
    void TimeAtClose();
    // From now on the share's clock is by behind the real one (a server that
    // keeps no time service): every time it gives a file or folder (made,
    // written, renamed, its modes or owners changed, its times set to now)
    // and a file AddFile puts in is the real time less by. Times set
    // explicitly stay as given. The share's clock is that of all its mounts.
    void ClockBehind(std::chrono::seconds by);
    // From now on a file whose last name is removed, or renamed over, while
    // it is open through this mount keeps a hidden name in its folder
    // (".nfs<hex>", as an NFS client renames it) until its last handle here
    // is closed, when that name goes; meanwhile an unlink or rename of that
    // name is answered EBUSY, so the folder holding it cannot be removed.
    void KeepsOpenFilesHidden();
    // The nth write call of a kind ("create", "write", "rename", "unlink",
    // "link") from now on waits until ReleaseHeldCall (or Release), and is
    // then made; every other call is answered meanwhile: a call a share held
    // for minutes, then made. With endingWith, only the calls whose name (a
    // rename's or link's source; a rename refused for its flag has none)
    // ends so are counted.
    void HoldOneCall(const std::string& call, int nth = 1, const std::string& endingWith = {});
    // The first call from now on that takes the name name from its file (an
    // unlink of it, or a rename from it, but for one refused for the
    // no-replace flag, which changes nothing) waits in the same way: a move
    // out of a name that a share held, then made.
    void HoldOneCallTaking(const std::string& name);
    void ReleaseHeldCall();
    // The held call is answered with error (an errno) and not made: a call
    // a share held, then refused.
    void FailHeldCall(int error);
    // How many such calls wait now.
    int HeldCalls() const;
    // The process pid ends (SIGKILL) at its nth call on the folder, which is
    // not made, nor any later call of it: a crash right before that call,
    // which is right after the one before. How many calls it made in all.
    void CutAtCall(int pid, int nth);
    int CallsOfCut() const;
    // How many calls wait now.
    int Waiting() const;
    // How many reads of file data were answered.
    int ReadsAnswered() const;
    // How many calls of any kind it answered (made or not) since it was mounted.
    int CallsAnswered() const;
    // A share that answers several calls at once, but no more: from now on at
    // most calls slow calls are answered at the same time, the others wait
    // their turn (0: as many as its serving threads take, and lookups of
    // names one at a time). Its listings then come in pieces and give each
    // file's kind and size, as those of such shares do, so the lookups of
    // the names listed overlap too.
    void AnswerAtOnce(int calls);
    // How many calls of a kind were answered: "getattr" (a lookup or stat of
    // a name), "readdir", "open" or "read"; of the file named name only when
    // one is given (a call on an open file whose name went has none).
    int Answered(const std::string& kind, const std::string& name = {}) const;
    // The bytes of a file of the folder; empty when there is none.
    std::vector<unsigned char> FileBytes(const std::string& name) const;
    // The names of its files, in order.
    std::vector<std::string> FileNames() const;

    // Aborts the connections of the folders the program pid mounted, as its
    // watcher does when it dies: every call waiting in them fails. A test that
    // let a program of its own die with a call held uses it when that
    // program did not end, so that the test fails instead of hanging. How many
    // it aborted.
    static int AbortFoldersOf(int pid);

    // The file system's calls, from its serving threads.
    struct TCalls;

private:
    friend struct TCalls;
    enum class TKind { Meta, Read };
    // Waits while the folder is held; counts the call. name: the file a
    // lookup asks for; call: the kind of a write call ("create", "write",
    // "rename", "unlink", "link"), and subject the name it acts on. 0, or
    // the errno the call is answered with, not made.
    int Gate(TKind kind, const char* name = nullptr, const char* call = nullptr, const char* subject = nullptr);
    void Mount(const std::filesystem::path& parent, TReach reach, TServe serve);
    struct TNode;
    // A file written now (under the store's lock).
    void Touched(TNode& file);

    // What the folder keeps of a file or folder besides its bytes.
    struct TMeta {
        unsigned mode = 0644; // its permission bits
        unsigned uid = 0;
        unsigned gid = 0;
        timespec atime{};
        timespec mtime{};
        timespec ctime{};
    };
    // A file or folder: its bytes and facts under as many names as it has; a
    // file whose last name went lives on while it is open.
    struct TNode {
        bool dir = false;
        std::vector<unsigned char> bytes;
        TMeta meta;
        std::uint64_t ino = 0; // its inode number
        unsigned names = 0;    // how many names of the store are its own
    };
    using TNodePtr = std::shared_ptr<TNode>;
    using TNames = std::map<std::string, TNodePtr>;
    // The files, shared by the mounts of one folder.
    struct TStore {
        TStore();
        // The share's clock now (under the lock).
        timespec Now() const;
        // A file or folder made now by uid and gid (under the lock).
        TMeta Made(unsigned mode, unsigned uid, unsigned gid) const;
        // A new file or folder with an inode number of its own (under the lock).
        TNodePtr Fresh(bool dir, const TMeta& meta);
        // The file or folder of name ("" the folder itself); null when there
        // is none (under the lock).
        TNodePtr Find(const std::string& name) const;
        // name in names is node's from now on, or no longer any (under the lock).
        static void Name(TNames& names, const std::string& name, TNodePtr node);
        static void Unname(TNames& names, TNames::iterator it);
        std::mutex mutex;
        TNodePtr root;
        TNames files;
        TNames dirs;
        std::uint64_t lastIno = 0;
        std::chrono::seconds behind{0}; // how far the share's clock is behind
        bool anyCase = false;           // names found in any case (KeepNamesInAnyCase)
        // The path a call names ("/<name>", "/<folder>/<name>") as the share
        // finds it: where names are found in any case, the entry's own name
        // when one of the name in another case is there (under the lock).
        std::string Found(const char* path) const;
    };
    // Counts an answered call of a kind on path ("/" the folder itself).
    void Count(const char* kind, const char* path);

    std::filesystem::path path_;
    std::shared_ptr<TStore> store_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    int holdAfterReads_ = -1; // -1: hold reads only through held_
    std::chrono::milliseconds delay_{0};
    int slowCalls_ = -1; // -1: every call answered after delay_
    std::string turnAt_; // the name whose lookup turns the folder held or slow
    bool turnHeld_ = false;
    std::chrono::milliseconds turnDelay_{0};
    int waiting_ = 0;
    int reads_ = 0;
    int calls_ = 0;
    enum class TLinks { Refused, Copies, Real };
    std::atomic<TLinks> links_{TLinks::Refused};
    std::string holdAtCall_;
    int holdAtCount_ = 0;
    std::atomic<bool> renameFlag_{true};
    std::atomic<bool> timeAtClose_{false};
    std::atomic<bool> keepOpenHidden_{false};
    std::uint64_t lastHiddenOpen_ = 0; // the count in the last ".nfs" name given (under the store's lock)
    std::string holdOneCall_;
    int holdOneCount_ = 0;
    std::string holdOneEnding_;
    std::string holdTaking_; // the name whose taking HoldOneCallTaking holds
    bool oneHeld_ = false;
    int oneFails_ = 0; // the errno the held call is answered with once let go (0: made)
    int oneWaiting_ = 0;
    int cutPid_ = 0;
    int cutAt_ = 0;
    int callsOfCut_ = 0;
    int atOnce_ = 0;    // at most this many slow calls answered at once (0: no bound)
    int answering_ = 0; // slow calls being answered now
    std::map<std::pair<std::string, std::string>, int> answered_; // by kind and name
    // The files open through this mount, by the handle the kernel holds for
    // each (under the store's lock).
    std::map<std::uint64_t, TNodePtr> handles_;
    std::uint64_t lastHandle_ = 0;
    int connection_ = -1; // its entry among the program's connections to abort as it dies
    struct fuse* fuse_ = nullptr;
    std::thread loop_;
};

} // namespace testsupport
