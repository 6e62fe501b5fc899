#pragma once
// Opens a design the way an operator does: "Pattern open" from the menu, a
// mouse click on the file in the dialog's list and a click on "Ok".
#include "link/LinkSettings.h"
#include "link/MainForm.h"
#include "platform/Dialogs.h"
#include "widgets/FileOpenForm.h"
#include "tests/support/TestSupport.h"
#include "tests/support/core/StuckFolder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace testsupport {

// The next Open dialog starts in the file's folder; the operator clicks the
// file and then "Ok". beforeOk runs on the shown dialog between the two.
inline void ChooseInOpenDialog(const std::filesystem::path& file,
                               std::function<void(TfrmFileOpen&)> beforeOk = {}) {
    LinkSettings::Write(LinkSettings::DesignFolder, file.parent_path().string());
    platform::SetModalHook([file, beforeOk](QDialog& dialog) {
        auto* open = qobject_cast<TfrmFileOpen*>(&dialog);
        if (!open)
            return int(QDialog::Rejected);
        open->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(open));
        // The folder is read off the main thread: its names come in a moment.
        EXPECT_TRUE(PumpUntil([open] { return !open->IsReading(); }, kMustHappenMs));
        QListWidget* list = open->flbxFileList;
        const QList<QListWidgetItem*> found =
            list->findItems(QString::fromStdString(file.filename().string()), Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1) << file;
        if (found.isEmpty())
            return int(QDialog::Rejected);
        list->scrollToItem(found.front());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
        EXPECT_TRUE(PumpUntil([open] { return !open->IsReading(); }, kMustHappenMs)); // its preview
        if (beforeOk)
            beforeOk(*open);
        QTest::mouseClick(open->btnOpenOk, Qt::LeftButton);
        open->hide();
        return open->result();
    });
}

// The operator gives up a wait held in a share: Cancel in the wait box, once
// the box is up and the share holds a call. Looks from the time Start is
// called, on the loop that shows the box.
class TCancelHeldWait {
public:
    explicit TCancelHeldWait(const TStuckFolder& share) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &share] {
            QDialog* box = FileWaitBox();
            if (!box || share.Waiting() == 0)
                return;
            timer_.stop();
            QTest::mouseClick(box->findChild<QPushButton*>("FileWaitCancel"), Qt::LeftButton);
            cancelled_ = true;
        });
    }
    void Start() { timer_.start(10); }
    void Stop() { timer_.stop(); }
    bool Cancelled() const { return cancelled_; }

private:
    QTimer timer_;
    bool cancelled_ = false;
};

// The operator reads the file-wait box for a while once ready() holds (the
// wait holds where the test means it to) and clicks its Cancel.
class TCancelAfterReading {
public:
    explicit TCancelAfterReading(std::function<bool()> ready) : ready_(std::move(ready)) {
        QObject::connect(&look_, &QTimer::timeout, [this] {
            QDialog* box = testsupport::FileWaitBox();
            if (!box || !ready_())
                return;
            if (!shown_.isValid())
                shown_.start();
            if (shown_.elapsed() < 300)
                return;
            look_.stop();
            QTest::mouseClick(box->findChild<QPushButton*>("FileWaitCancel"), Qt::LeftButton);
            cancelled_ = true;
        });
        look_.start(10);
    }
    bool Cancelled() const { return cancelled_; }

private:
    std::function<bool()> ready_;
    QTimer look_;
    QElapsedTimer shown_;
    bool cancelled_ = false;
};

// "Pattern open" with the file chosen in the dialog.
inline void OpenThroughDialog(TMainForm& form, const std::filesystem::path& file,
                              std::function<void(TfrmFileOpen&)> beforeOk = {}) {
    ChooseInOpenDialog(file, std::move(beforeOk));
    form.Action("PatternOpen1")->trigger();
    platform::SetModalHook(nullptr);
}

} // namespace testsupport
