/*
 * Tests that drive the download wizard offscreen, with simulated clicks and typing, and check its
 * pages: the page order in each camera mode, the validation messages (caught by CDialogAnswerer),
 * how the camera lists behave, and what a finished wizard or the launcher hands over. The last
 * test passes a scheduled outcome to CWizardFinish::Process and reads back the task file and the
 * work item. Each wizard is kept in a QPointer list so that TearDown frees it, and two temporary
 * folders hold the workspace and the camera files. The helpers find widgets by object name, so the
 * tests depend on those names.
 */
#include "app/core/ScheduleRegistration.h"
#include "app/core/TaskQueue.h"
#include "app/core/UserMessages.h"
#include "app/core/WizardFinish.h"
#include "app/ui/AccountPage.h"
#include "app/ui/CamerasDisconnectedPage.h"
#include "app/ui/CamerasPage.h"
#include "app/ui/DownloaderWizard.h"
#include "app/ui/IntervalPage.h"
#include "app/ui/OptionsPage.h"
#include "app/ui/SchedulePage.h"
#include "app/ui/WizardLauncher.h"
#include "tasks/DownloadIni.h"
#include "tasks/ScheduledTask.h"
#include "tasks/WorkItemStore.h"
#include "tests/app/DialogAnswerer.h"
#include "tests/app/PamServices.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The window title every wizard must carry, checked on the welcome page.
const QString kCaption = QStringLiteral("Asistente para la descarga");

// A wizard shown offscreen; deleted at the end unless it deleted itself.
class WizardPagesTest : public ::testing::Test {
protected:
    // A QPointer is set to null when its wizard is destroyed, so a wizard that deleted itself
    // turns into delete of a null pointer, which does nothing, instead of a second delete.
    void TearDown() override
    {
        for (const QPointer<CDownloaderWizard>& wizard : m_wizards)
            delete wizard.data();
    }

    // The wizard is added to m_wizards before any check runs, so TearDown still frees it when a
    // later ASSERT ends the test early; the returned reference stays valid until then.
    CDownloaderWizard& Open(const std::string& camerasFile = "", const std::string& center = "")
    {
        auto* wizard = new CDownloaderWizard(camerasFile, center, m_workspace.Path());
        m_wizards.emplace_back(wizard);
        wizard->show();
        return *wizard;
    }

    // Presses a wizard button as a user would: a disabled or hidden one does nothing.
    static void Press(CDownloaderWizard& wizard, QWizard::WizardButton which)
    {
        // A mouse click on the wizard's own button goes through the same path as a user's click,
        // so page validation and button state apply.
        QTest::mouseClick(wizard.button(which), Qt::LeftButton);
    }

    // Presses a push button on a page, found by object name.
    static void Press(QWidget& page, const char* buttonName)
    {
        // findChild searches all descendants, so the button may sit in any nested layout of the
        // page.
        auto* button = page.findChild<QPushButton*>(QLatin1String(buttonName));
        // An ASSERT in a void helper ends only this helper: the failure is recorded but the
        // calling test goes on, and its later checks show the effect of the missing press.
        ASSERT_NE(button, nullptr) << buttonName;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    static void Type(QWidget& page, const char* fieldName, const QString& text)
    {
        auto* field = page.findChild<QLineEdit*>(QLatin1String(fieldName));
        ASSERT_NE(field, nullptr) << fieldName;
        // keyClicks inserts at the cursor, so without the clear the typed text would be joined to
        // the field's current value, for example to a default split size.
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Walks from the welcome page to the camera page with the pages' initial values.
    static void GoToCameras(CDownloaderWizard& wizard)
    {
        // Three Next presses go from the welcome page through the interval and options pages to
        // the camera page; this works in both modes because the camera page is fourth in either
        // page list.
        for (int step = 0; step < 3; ++step)
            Press(wizard, QWizard::NextButton);
    }

    // Sets the interval editors directly; nothing is checked until Next is pressed on the interval
    // page, so this can run before the wizard reaches that page (as at 760 and 838).
    static void SetInterval(CDownloaderWizard& wizard, const QDateTime& from, const QDateTime& to)
    {
        CIntervalPage* page = wizard.IntervalPage();
        page->findChild<QDateEdit*>("fromDate")->setDate(from.date());
        page->findChild<QTimeEdit*>("fromTime")->setTime(from.time());
        page->findChild<QDateEdit*>("toDate")->setDate(to.date());
        page->findChild<QTimeEdit*>("toTime")->setTime(to.time());
    }

    // Fills the manual entry fields (camera number counted from 0) and presses "Añadir".
    static void AddByHand(CDownloaderWizard& wizard, int number, const QString& address, const QString& port,
                          const QString& user, const QString& file, const QString& password = "secreto")
    {
        QWidget& page = *wizard.CameraPage();
        // The combo index counts from 0, while the number shown in the chosen list counts from 1:
        // index 2 gives a first column of "3" (see 721).
        auto* numbers = page.findChild<QComboBox*>("cameraNumber");
        ASSERT_NE(numbers, nullptr) << "not the manual page";
        numbers->setCurrentIndex(number);
        Type(page, "address", address);
        Type(page, "port", port);
        Type(page, "user", user);
        Type(page, "password", password);
        Type(page, "fileName", file);
        // Pressing add runs the page's own checks; a refused entry raises a message box, which the
        // caller's CDialogAnswerer must be alive to record.
        Press(page, "add");
    }

    static QTreeWidget& List(CDownloaderWizard& wizard, const char* name)
    {
        // Returns the list whose object name is given: "chosen" on the manual page, "available" or
        // "requested" on the camera file page.
        return *wizard.CameraPage()->findChild<QTreeWidget*>(QLatin1String(name));
    }

    // Collects the text of every column of one row, which must exist; tests compare whole rows as
    // string lists.
    static QStringList Row(const QTreeWidget& list, int row)
    {
        QStringList cells;
        for (int column = 0; column < list.columnCount(); ++column)
            cells << list.topLevelItem(row)->text(column);
        return cells;
    }

    // A camera file written by the task file writer itself.
    std::string WriteCamerasFile(const std::vector<CCameras>& cameras) const
    {
        // The file is written by CDownloadIni, the same class the wizard reads camera files with,
        // so its layout matches what the wizard loads.
        CDownloadIni file;
        file.Open(m_files.File("cameras.ini"));
        file.m_from = COleDateTime(2026, 3, 1, 0, 0, 0);
        file.m_to = COleDateTime(2026, 3, 2, 0, 0, 0);
        file.m_cameras = cameras;
        std::string error;
        // A failed save is only an EXPECT, so the path is still returned and the test goes on to
        // show what the wizard does with it.
        EXPECT_TRUE(file.Save(error)) << error;
        return file.Path();
    }

    // All cameras share address, port and user, so they differ only by DeviceID, name, file and a
    // password ending in the number ("clave0" for camera 0, checked at 866).
    static CCameras Camera(uint16_t number, const std::string& name, const std::string& file)
    {
        CCameras camera;
        camera.DeviceID = number;
        camera.IPAddress = "127.0.0.1";
        camera.Port = 2001;
        camera.Username = "trkul";
        camera.Password = "clave" + std::to_string(number);
        camera.Name = name;
        camera.FileName = file;
        return camera;
    }

    // The full path a relative file name is expected to turn into, since the wizard places
    // relative output names in the workspace (see 722 and 867).
    std::string InWorkspace(const std::string& name) const { return m_workspace.File(name); }

    // Workspace handed to each wizard; relative output paths resolve here.
    CTempDir m_workspace;
    // Separate folder for camera files and dialog targets, so they never appear among workspace
    // files.
    CTempDir m_files;
    // Every wizard a test opens, including those from the launcher, registered for deletion in
    // TearDown.
    std::vector<QPointer<CDownloaderWizard>> m_wizards;
};

// The welcome page: caption, a bold 18-point title and a text that carries the brand name.
TEST_F(WizardPagesTest, WelcomesWithABoldTitleAndTheBrandInItsText)
{
    CDownloaderWizard& wizard = Open();
    EXPECT_EQ(wizard.windowTitle(), kCaption);
    EXPECT_EQ(wizard.currentId(), CDownloaderWizard::kWelcomePage);
    auto* title = wizard.currentPage()->findChild<QLabel*>("title");
    auto* text = wizard.currentPage()->findChild<QLabel*>("text");
    ASSERT_NE(title, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(title->font().bold());
    // Point size 18 is the title size the welcome page sets.
    EXPECT_EQ(title->font().pointSize(), 18);
    EXPECT_TRUE(text->text().contains("Kivora"));
    // A doubled percent sign left in the text would show that a format escape was never processed.
    EXPECT_FALSE(text->text().contains("%%"));
}

// No usable camera file: cameras are entered by hand, and the reason is kept for the log.
TEST_F(WizardPagesTest, WithoutAUsableCameraFileOnlyTheManualPageIsShown)
{
    // A file with only an INTERVAL section: it loads as a file but holds no camera sections.
    const std::string noCameras = m_files.Write("interval-only.ini", "[INTERVAL]\nFrom=01/03/2026 00:00:00\n");
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"no file given", ""},
        {"a missing file", m_files.File("missing.ini")},
        {"a folder", m_files.Path()},
        {"a file without camera sections", noCameras},
    };
    // Every case opens a fresh wizard; an empty path gives no error text, and each of the other
    // three gives a reason (missing file, folder, no camera sections).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDownloaderWizard& wizard = Open(c.path);
        EXPECT_EQ(wizard.Mode(), CDownloaderWizard::kManualCameras);
        EXPECT_EQ(wizard.CamerasFile(), c.path);
        EXPECT_EQ(wizard.CamerasFileError().empty(), c.path.empty()) << wizard.CamerasFileError();
        // In manual mode the list has six pages, with the disconnected-cameras page where the
        // camera file page would be.
        const QList<int> expected = {CDownloaderWizard::kWelcomePage, CDownloaderWizard::kIntervalPage,
                                     CDownloaderWizard::kOptionsPage, CDownloaderWizard::kCamerasDisconnectedPage,
                                     CDownloaderWizard::kSchedulePage, CDownloaderWizard::kAccountPage};
        EXPECT_EQ(wizard.pageIds(), expected);
        GoToCameras(wizard);
        EXPECT_EQ(wizard.currentId(), CDownloaderWizard::kCamerasDisconnectedPage);
        auto* manual = dynamic_cast<CCamerasDisconnectedPage*>(wizard.currentPage());
        ASSERT_NE(manual, nullptr);
        // The manual page starts with its output folder set to the workspace.
        EXPECT_EQ(manual->findChild<QLabel*>("outputFolder")->text().toStdString(), m_workspace.Path());
    }
}

// The end may equal the start; any end before it, even by one second, keeps the wizard on the
// interval page.
TEST_F(WizardPagesTest, IntervalEndingBeforeItsStartIsRefused)
{
    const QDateTime from(QDate(2026, 3, 1), QTime(8, 0, 0));
    struct Case {
        const char* what;
        QDateTime to;
        bool accepted;
    } cases[] = {
        {"one second earlier", from.addSecs(-1), false},
        {"a day earlier", from.addDays(-1), false},
        {"equal", from, true},
        {"one second later", from.addSecs(1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDownloaderWizard& wizard = Open();
        Press(wizard, QWizard::NextButton);
        SetInterval(wizard, from, c.to);
        // The answerer is created after SetInterval and just before the press, so its boxes are
        // only those that this Next raises.
        CDialogAnswerer answerer;
        Press(wizard, QWizard::NextButton);
        // An accepted interval moves to the options page; a refused one stays on the interval
        // page.
        EXPECT_EQ(wizard.currentId(), c.accepted ? CDownloaderWizard::kOptionsPage : CDownloaderWizard::kIntervalPage);
        if (c.accepted) {
            EXPECT_TRUE(answerer.Boxes().empty());
            continue;
        }
        ASSERT_EQ(answerer.Boxes().size(), 1u);
        EXPECT_EQ(answerer.Boxes()[0].text, "Defina un intervalo de descarga válido");
        EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Critical);
    }
}

// Split sizes in megabytes: 1 and 36864 are the bounds. 4294967297 is 2^32 + 1, which would become
// 1 if cut to 32 bits, so its refusal shows that the whole number is checked. 36865 is accepted
// when splitting is off because the size is then not checked.
TEST_F(WizardPagesTest, SplitSizeMustLieBetweenOneAnd36864Megabytes)
{
    struct Case {
        QString typed;
        bool split;
        bool accepted;
    } cases[] = {
        {"36865", true, false}, {"36864", true, true}, {"0", true, false},       {"1", true, true},
        {"", true, false},      {"12x", true, false},  {"4294967297", true, false}, {"36865", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString() + (c.split ? " splitting" : " not splitting"));
        CDownloaderWizard& wizard = Open();
        // Two Next presses reach the options page from the welcome page.
        Press(wizard, QWizard::NextButton);
        Press(wizard, QWizard::NextButton);
        QWidget& page = *wizard.currentPage();
        // Splitting is turned on first because the size field is disabled without it (see 649) and
        // a disabled field takes no typed keys; the case's own split state is set after typing.
        page.findChild<QCheckBox*>("splitFile")->setChecked(true);
        Type(page, "splitSize", c.typed);
        page.findChild<QCheckBox*>("splitFile")->setChecked(c.split);
        CDialogAnswerer answerer;
        Press(wizard, QWizard::NextButton);
        // The manual camera page follows the options page, since these wizards are opened without
        // a camera file.
        EXPECT_EQ(wizard.currentId(), c.accepted ? CDownloaderWizard::kCamerasDisconnectedPage
                                                 : CDownloaderWizard::kOptionsPage);
        if (c.accepted) {
            EXPECT_TRUE(answerer.Boxes().empty());
            continue;
        }
        ASSERT_EQ(answerer.Boxes().size(), 1u);
        EXPECT_EQ(answerer.Boxes()[0].text, "Introduzca un número entre 1 y 36864.");
        EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Warning);
    }
}

// Each optional field is enabled only while its choice is made.
TEST_F(WizardPagesTest, OptionFieldsAreEnabledOnlyWithTheirChoice)
{
    // Giving a center name fills the center field and ticks the center stamp.
    CDownloaderWizard& wizard = Open("", "Norte");
    COptionsPage& page = *wizard.OptionsPage();
    auto* split = page.findChild<QCheckBox*>("splitFile");
    auto* stampCenter = page.findChild<QCheckBox*>("stampCenter");
    auto* frameSize = page.findChild<QComboBox*>("frameSize");
    auto* width = page.findChild<QSpinBox*>("width");
    auto* height = page.findChild<QSpinBox*>("height");

    EXPECT_EQ(page.findChild<QLineEdit*>("centerName")->text(), "Norte");
    EXPECT_TRUE(stampCenter->isChecked());
    EXPECT_TRUE(page.findChild<QLineEdit*>("centerName")->isEnabled());
    stampCenter->setChecked(false);
    EXPECT_FALSE(page.findChild<QLineEdit*>("centerName")->isEnabled());

    EXPECT_FALSE(page.findChild<QLineEdit*>("splitSize")->isEnabled());
    split->setChecked(true);
    EXPECT_TRUE(page.findChild<QLineEdit*>("splitSize")->isEnabled());

    // The default frame size is CIF, shown as 352 by 288.
    EXPECT_EQ(frameSize->currentText(), "CIF");
    EXPECT_EQ(frameSize->itemText(0), "16CIF (4xD1)");
    // The last entry is the custom size, so the one before it is the last named size.
    EXPECT_EQ(frameSize->itemText(frameSize->count() - 2), "QQCIF");
    EXPECT_FALSE(width->isEnabled());
    EXPECT_EQ(width->value(), 352);
    EXPECT_EQ(height->value(), 288);
    // Choosing the custom entry is what enables the width and height boxes.
    frameSize->setCurrentIndex(frameSize->count() - 1);
    EXPECT_EQ(frameSize->currentText(), "Personalizado...");
    EXPECT_TRUE(width->isEnabled());
    EXPECT_TRUE(height->isEnabled());
    // The picture size is not part of a task: it always exports the default size.
    width->setValue(1000);
    // Options() leaves the width at the DOWNLOADOPTIONS default, even after the box is set to
    // 1000.
    EXPECT_EQ(page.Options().Width, DOWNLOADOPTIONS().Width);
}

// Both ways of choosing cameras: no camera, no way on (the button is off, and the page's
// own check says why).
TEST_F(WizardPagesTest, CameraPagesWithoutACameraRefuseToGoOn)
{
    // A camera file with one camera, so the available list is not empty but nothing is requested
    // yet.
    const std::string camerasFile = WriteCamerasFile({Camera(0, "Entrada", "")});
    for (const std::string& file : {std::string(), camerasFile}) {
        SCOPED_TRACE(file.empty() ? "by hand" : "from a camera file");
        CDownloaderWizard& wizard = Open(file);
        GoToCameras(wizard);
        // Next is off with no camera chosen; validateCurrentPage is called directly to run the
        // page's own check and capture its message.
        EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
        CDialogAnswerer answerer;
        EXPECT_FALSE(wizard.validateCurrentPage());
        ASSERT_EQ(answerer.Boxes().size(), 1u);
        EXPECT_EQ(answerer.Boxes()[0].text, "Debe introducir alguna cámara para descargar");
        EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Critical);
    }
}

// Address, port and file are checked in that order.
TEST_F(WizardPagesTest, ManualEntryRefusesAMissingAddressPortOrFile)
{
    struct Case {
        QString address;
        QString port;
        QString file;
        QString message;
    } cases[] = {
        {"", "2001", "a.avi", "Introduzca la dirección IP o URL"},
        {"   ", "2001", "a.avi", "Introduzca la dirección IP o URL"},
        {"127.0.0.1", "0", "a.avi", "Introduzca un puerto válido"},
        {"127.0.0.1", "", "a.avi", "Introduzca un puerto válido"},
        {"127.0.0.1", "65536", "a.avi", "Introduzca un puerto válido"},
        {"127.0.0.1", "2001", "", "Introduzca un nombre de fichero válido."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.address + "|" + c.port + "|" + c.file).toStdString());
        CDownloaderWizard& wizard = Open();
        GoToCameras(wizard);
        CDialogAnswerer answerer;
        AddByHand(wizard, 0, c.address, c.port, "trkul", c.file);
        ASSERT_EQ(answerer.Boxes().size(), 1u);
        EXPECT_EQ(answerer.Boxes()[0].text, c.message);
        EXPECT_EQ(answerer.Boxes()[0].icon, QMessageBox::Critical);
        // A refused entry adds nothing to the chosen list.
        EXPECT_EQ(List(wizard, "chosen").topLevelItemCount(), 0);
        EXPECT_FALSE(wizard.CameraPage()->HasChosen());
    }
}

// Adding the same camera again asks before overwriting it.
TEST_F(WizardPagesTest, AddingTheSameCameraAgainAsksWhetherToOverwriteIt)
{
    CDownloaderWizard& wizard = Open();
    GoToCameras(wizard);
    // Index 2 becomes camera number "3" in the first column, and the relative file name becomes a
    // workspace path.
    AddByHand(wizard, 2, "127.0.0.1", "2001", "ana", "primera.avi", "uno");
    ASSERT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());
    const QStringList first = {"3", "127.0.0.1", "2001", "ana",
                               QString::fromStdString(InWorkspace("primera.avi"))};
    EXPECT_EQ(Row(List(wizard, "chosen"), 0), first);

    {
        // Answering No leaves the first entry untouched, password included.
        CDialogAnswerer no(QMessageBox::No);
        AddByHand(wizard, 2, "127.0.0.1", "2001", "luis", "segunda.avi", "dos");
        ASSERT_EQ(no.Boxes().size(), 1u);
        EXPECT_EQ(no.Boxes()[0].text, "El elemento ya existe.\n¿ Desea sobreescribirlo ?");
        EXPECT_EQ(no.Boxes()[0].icon, QMessageBox::Warning);
    }
    ASSERT_EQ(List(wizard, "chosen").topLevelItemCount(), 1);
    EXPECT_EQ(Row(List(wizard, "chosen"), 0), first);
    EXPECT_EQ(wizard.CameraPage()->Chosen()[0].Password, "uno");

    {
        // Answering Yes replaces user, password and file in the same row, so the list still holds
        // one camera.
        CDialogAnswerer yes(QMessageBox::Yes);
        AddByHand(wizard, 2, "127.0.0.1", "2001", "luis", "segunda.avi", "dos");
        EXPECT_EQ(yes.Boxes().size(), 1u);
    }
    ASSERT_EQ(List(wizard, "chosen").topLevelItemCount(), 1);
    const std::vector<CCameras> chosen = wizard.CameraPage()->Chosen();
    EXPECT_EQ(chosen[0].Username, "luis");
    EXPECT_EQ(chosen[0].Password, "dos");
    EXPECT_EQ(chosen[0].FileName, InWorkspace("segunda.avi"));
    EXPECT_EQ(Row(List(wizard, "chosen"), 0)[3], "luis");

    // Another port, address or camera number is another camera.
    CDialogAnswerer none;
    AddByHand(wizard, 2, "127.0.0.1", "2002", "ana", "c.avi");
    AddByHand(wizard, 2, "localhost", "2001", "ana", "d.avi");
    AddByHand(wizard, 3, "127.0.0.1", "2001", "ana", "e.avi");
    EXPECT_TRUE(none.Boxes().empty());
    EXPECT_EQ(List(wizard, "chosen").topLevelItemCount(), 4);
}

// Suggested or chosen file names, with center "Norte" and an interval of 08:00 to 09:30.
TEST_F(WizardPagesTest, ManualFileNamesAreSuggestedOrChosenInASaveDialog)
{
    CDownloaderWizard& wizard = Open("", "Norte");
    SetInterval(wizard, QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0)), QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0)));
    GoToCameras(wizard);
    QWidget& page = *wizard.CameraPage();
    // Index 2 gives "Camara3" in the suggested name.
    page.findChild<QComboBox*>("cameraNumber")->setCurrentIndex(2);
    Press(page, "suggestName");
    const COleDateTime from(2026, 3, 1, 8, 0, 0);
    const COleDateTime to(2026, 3, 1, 9, 30, 0);
    // The suggestion is built from the camera number, center, date and times and then passed
    // through MakeValidFileName; the locale's %x date may contain slashes, which 771 shows were
    // removed.
    const std::string expected =
        CDownloadIni::MakeValidFileName("Camara3@Norte(" + from.Format("%x") + ")(" + from.Format("%X") + "-" +
                                        to.Format("%X") + ").avi");
    EXPECT_EQ(page.findChild<QLineEdit*>("fileName")->text().toStdString(), expected);
    EXPECT_EQ(expected.find('/'), std::string::npos);

    const std::string elsewhere = m_files.File("clip.avi");
    {
        // The answerer picks a file in another folder from the save dialog; Rejected() being 0
        // shows the dialog was accepted, not cancelled.
        CDialogAnswerer answerer(QMessageBox::Ok, QString::fromStdString(elsewhere));
        Press(page, "chooseFile");
        EXPECT_EQ(answerer.Rejected(), 0);
    }
    // The field keeps only the file name, and the folder label switches to the chosen folder.
    EXPECT_EQ(page.findChild<QLineEdit*>("fileName")->text(), "clip.avi");
    EXPECT_EQ(page.findChild<QLabel*>("outputFolder")->text().toStdString(), m_files.Path());
    AddByHand(wizard, 0, "127.0.0.1", "2001", "trkul", "clip.avi");
    ASSERT_TRUE(wizard.CameraPage()->HasChosen());
    // The added camera's FileName joins that folder and name, not the workspace.
    EXPECT_EQ(wizard.CameraPage()->Chosen()[0].FileName, elsewhere);
}

// Camera file mode: selected rows move between the available and requested lists.
TEST_F(WizardPagesTest, CamerasFromAFileAreMovedBetweenTheLists)
{
    const std::string file = WriteCamerasFile(
        {Camera(0, "Entrada", "entrada.avi"), Camera(1, "", ""), Camera(2, "Patio", "/srv/video/patio.avi")});
    CDownloaderWizard& wizard = Open(file);
    ASSERT_EQ(wizard.Mode(), CDownloaderWizard::kCameraFile);
    EXPECT_EQ(wizard.CamerasFileError(), "");
    EXPECT_FALSE(wizard.pageIds().contains(CDownloaderWizard::kCamerasDisconnectedPage));
    GoToCameras(wizard);
    ASSERT_EQ(wizard.currentId(), CDownloaderWizard::kCamerasPage);
    QTreeWidget& available = List(wizard, "available");
    QTreeWidget& requested = List(wizard, "requested");
    ASSERT_EQ(available.topLevelItemCount(), 3);
    // Only the first three columns are compared: name, address and the output path completed in
    // the workspace.
    EXPECT_EQ(Row(available, 0).mid(0, 3),
              QStringList({"Entrada", "127.0.0.1", QString::fromStdString(InWorkspace("entrada.avi"))}));
    EXPECT_EQ(Row(available, 1)[0], "Cámara 2");
    EXPECT_EQ(Row(available, 2)[2], "/srv/video/patio.avi");

    available.topLevelItem(0)->setSelected(true);
    available.topLevelItem(2)->setSelected(true);
    // Moving two of three selected rows leaves one available and enables Next.
    Press(*wizard.CameraPage(), "add");
    EXPECT_EQ(available.topLevelItemCount(), 1);
    ASSERT_EQ(requested.topLevelItemCount(), 2);
    EXPECT_EQ(Row(requested, 1)[0], "Patio");
    EXPECT_TRUE(wizard.button(QWizard::NextButton)->isEnabled());

    requested.topLevelItem(0)->setSelected(true);
    requested.topLevelItem(1)->setSelected(true);
    // Removing both requested cameras turns Next off again.
    Press(*wizard.CameraPage(), "remove");
    EXPECT_EQ(requested.topLevelItemCount(), 0);
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled());
    ASSERT_EQ(available.topLevelItemCount(), 3);
    // Rows removed from the requested list return in their file order, not in the order they were
    // removed.
    EXPECT_EQ(Row(available, 0)[0], "Entrada"); // back in file order
    EXPECT_EQ(Row(available, 2)[0], "Patio");
}

// The whole way through, opened by the launcher: the outcome holds the interval, the options
// and the chosen cameras with full output paths in the launcher's workspace.
TEST_F(WizardPagesTest, AFinishedWizardHandsOverWhatWasChosen)
{
    // Camera 1 has no output name, so the wizard must propose one.
    const std::string file = WriteCamerasFile({Camera(0, "Entrada", "entrada.avi"), Camera(1, "", "")});
    CWizardLauncher launcher(nullptr, m_workspace.Path());
    std::optional<WizardOutcome> outcome;
    // The outcome is copied when the launcher signals the end, since the wizard may not outlive
    // the signal.
    QObject::connect(&launcher, &CWizardLauncher::Finished, [&](CDownloaderWizard* done) { outcome = done->Outcome(); });
    // A stale error text shows that Launch clears the error on success.
    std::string error = "stale";
    CDownloaderWizard* wizard = launcher.Launch(file, "Norte", error);
    // The wizard the launcher made is registered for TearDown like those from Open.
    m_wizards.emplace_back(wizard);
    EXPECT_EQ(error, "");
    EXPECT_TRUE(wizard->isVisible());

    const QDateTime from(QDate(2026, 3, 1), QTime(8, 0, 0));
    const QDateTime to(QDate(2026, 3, 2), QTime(7, 59, 59));
    SetInterval(*wizard, from, to);
    COptionsPage& options = *wizard->OptionsPage();
    options.findChild<QCheckBox*>("splitFile")->setChecked(true);
    // 100 is in megabytes; 858 expects 100 << 20 = 104857600 bytes.
    Type(options, "splitSize", "100");
    options.findChild<QCheckBox*>("stampDate")->setChecked(false);
    options.findChild<QCheckBox*>("stampCamera")->setChecked(false);
    GoToCameras(*wizard);
    QTreeWidget& available = List(*wizard, "available");
    available.topLevelItem(0)->setSelected(true);
    available.topLevelItem(1)->setSelected(true);
    Press(*wizard->CameraPage(), "add");
    // Next from the camera page leads to the schedule page, whose default kind runs the task at
    // once.
    Press(*wizard, QWizard::NextButton);
    // A task that runs at once ends on the schedule page: no account is asked.
    ASSERT_EQ(wizard->currentId(), CDownloaderWizard::kSchedulePage);
    Press(*wizard, QWizard::FinishButton);

    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->from == COleDateTime(2026, 3, 1, 8, 0, 0));
    EXPECT_TRUE(outcome->to == COleDateTime(2026, 3, 2, 7, 59, 59));
    EXPECT_TRUE(outcome->options.SplitFile);
    EXPECT_EQ(outcome->options.SplitSize, uint64_t{100} << 20);
    EXPECT_FALSE(outcome->options.StampDate);
    EXPECT_TRUE(outcome->options.StampTime);
    EXPECT_FALSE(outcome->options.StampCamera);
    // The center stamp stays on because a center name was given to Launch.
    EXPECT_TRUE(outcome->options.StampCenter);
    EXPECT_EQ(outcome->options.CenterName, "Norte");
    ASSERT_EQ(outcome->cameras.size(), 2u);
    EXPECT_EQ(outcome->cameras[0].Name, "Entrada");
    EXPECT_EQ(outcome->cameras[0].Password, "clave0");
    EXPECT_EQ(outcome->cameras[0].FileName, InWorkspace("entrada.avi"));
    EXPECT_EQ(outcome->cameras[1].DeviceID, 1);
    // The proposed name lies in the workspace and starts with "Camara2@Norte(", the number being
    // DeviceID 1 plus one.
    const std::string proposed = std::filesystem::path(outcome->cameras[1].FileName).filename().string();
    EXPECT_EQ(std::filesystem::path(outcome->cameras[1].FileName).parent_path().string(), m_workspace.Path());
    EXPECT_EQ(proposed.rfind("Camara2@Norte(", 0), 0u) << proposed;
    // A task run at once carries no account and no password.
    EXPECT_TRUE(outcome->account.empty());
    EXPECT_TRUE(outcome->password.empty());
}

// The launcher opens several wizards and gives a reason when a file was not used.
TEST_F(WizardPagesTest, TheLauncherOpensSeveralWizardsAndSaysWhyAFileWasNotUsed)
{
    CWizardLauncher launcher(nullptr, m_workspace.Path());
    std::string error;
    CDownloaderWizard* first = launcher.Launch("", "", error);
    m_wizards.emplace_back(first);
    EXPECT_EQ(error, "");
    // The same error string is reused: a missing file fills it with a reason that names the file,
    // yet the wizard still opens in manual mode.
    CDownloaderWizard* second = launcher.Launch(m_files.File("missing.ini"), "", error);
    m_wizards.emplace_back(second);
    EXPECT_NE(error.find("missing.ini"), std::string::npos) << error;
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
    // The wizard is not modal, so several can be open together.
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(second->Mode(), CDownloaderWizard::kManualCameras);
}

// Shows that a camera file that is a FIFO (a path of another instance's request, say) stops
// the program: the wizard opens it for reading on the window's thread and waits there for
// a writer, so neither the window nor any download goes on. Only a regular file is a camera
// file. The helper thread finds out, without any timing, whether a reader waits on the FIFO
// (a non-blocking open for writing succeeds only then) and, if so, releases it.
TEST_F(WizardPagesTest, ACameraFileThatIsAFifoDoesNotStopTheProgram)
{
    const std::string fifo = m_files.File("cameras.fifo");
    // A named pipe in the test folder, readable and writable only by the owner.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> opened{false};
    std::atomic<bool> readerWaited{false};
    // A non-blocking open for writing of a FIFO fails unless a reader has it open, so each success
    // means that a reader was there; closing the write end then ends that reader's wait.
    std::thread release([&] {
        // Bounded: at most 2000 tries of 5 ms.
        for (int attempt = 0; attempt < 2000 && !opened; ++attempt) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // Each open of the file for reading is released the same way.
            if (fd >= 0) {
                readerWaited = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Open returns only after the wizard constructor has dealt with the FIFO path.
    CDownloaderWizard& wizard = Open(fifo);
    // Set only after Open returns, so the helper keeps trying for the whole constructor, and
    // joined before the checks so readerWaited is final.
    opened = true;
    release.join();
    EXPECT_FALSE(readerWaited) << "the wizard waited for a writer of " << fifo;
    EXPECT_EQ(wizard.Mode(), CDownloaderWizard::kManualCameras);
    // Without a usable camera file the wizard falls back to manual mode and keeps a reason.
    EXPECT_FALSE(wizard.CamerasFileError().empty());
}

// Every page as a picture, to look at; into CLIPHARVEST_TEST_PICTURES when set.
TEST_F(WizardPagesTest, PagesCanBeGrabbedAsPictures)
{
    // Pictures are kept only when the pictures variable is set; otherwise they go to the temporary
    // folder and are dropped with it.
    const bool keep = !qEnvironmentVariableIsEmpty("CLIPHARVEST_TEST_PICTURES");
    const std::string folder = keep ? qEnvironmentVariable("CLIPHARVEST_TEST_PICTURES").toStdString() : m_files.Path();
    const std::string file = WriteCamerasFile({Camera(0, "Entrada", "entrada.avi"), Camera(1, "", "")});
    for (const std::string& cameras : {std::string(), file}) {
        CDownloaderWizard& wizard = Open(cameras, "Norte");
        wizard.resize(640, 520);
        // Four pages are grabbed: welcome, interval, options and the camera page.
        for (int page = 0; page < 4; ++page) {
            // In manual mode a camera is added before the fourth Next so the wizard can go on to
            // the schedule page.
            if (page == 3 && cameras.empty())
                AddByHand(wizard, 1, "127.0.0.1", "2001", "trkul", "camara2.avi");
            const std::string path =
                folder + "/wizard-" + (cameras.empty() ? "manual" : "file") + "-" + std::to_string(page) + ".png";
            const QImage picture = wizard.grab().toImage();
            ASSERT_FALSE(picture.isNull());
            EXPECT_TRUE(picture.save(QString::fromStdString(path))) << path;
            Press(wizard, QWizard::NextButton);
        }
        // In file mode nothing is requested, so Next stays off and the wizard remains on the
        // camera page; only manual mode goes on.
        if (!cameras.empty())
            continue;
        // With a camera chosen by hand: the schedule page of each kind, then the account page.
        ASSERT_EQ(wizard.currentId(), CDownloaderWizard::kSchedulePage);
        auto* kind = wizard.SchedulePage()->findChild<QComboBox*>("kind");
        // Every schedule kind is drawn, from the last index down to 0.
        for (int index = kind->count() - 1; index >= 0; --index) {
            kind->setCurrentIndex(index);
            const std::string path = folder + "/wizard-schedule-" + std::to_string(index) + ".png";
            EXPECT_TRUE(wizard.grab().toImage().save(QString::fromStdString(path))) << path;
        }
        // Index 2 is the daily kind (see the order at 983), which leads on to the account page.
        kind->setCurrentIndex(2);
        Press(wizard, QWizard::NextButton);
        ASSERT_EQ(wizard.currentId(), CDownloaderWizard::kAccountPage);
        EXPECT_TRUE(wizard.grab().toImage().save(QString::fromStdString(folder + "/wizard-account.png")));
    }
}

} // namespace

namespace {

// Messages of a finish without a window, kept for the test to read.
class KeptMessages : public IUserMessages {
public:
    // Only the text is kept; the message kind is dropped.
    void Show(Kind, const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

} // namespace

// Driven to its end as a user would, a scheduled wizard leaves a task file that holds what
// was chosen and the user's work item that runs it: every 2 days at 06:30 from today, or once
// tomorrow (then the task file deletes itself after its run, and so does the item).
TEST_F(WizardPagesTest, AScheduledFinishWritesTheTaskFileAndItsWorkItem)
{
    // The test's PAM services, whose configuration is passed to the wizard's account check below.
    const PamServices pam;
    // The store folder is taken from XDG_DATA_HOME, so work items land in the temporary folder and
    // the old value returns when the test ends.
    const CScopedEnvironment dataHome("XDG_DATA_HOME", m_files.File("data"));
    const QDate today = QDate::currentDate();
    const QDate tomorrow = today.addDays(1);
    struct Case {
        const char* what;
        int kindIndex; // the schedule combo's order: at once, once, daily, weekly, monthly
        TaskTrigger::Type type;
        QDate begin;
        const char* autoDelete;
    };
    const Case cases[] = {
        {"every 2 days", 2, TaskTrigger::Type::Daily, today, "NO"},
        {"once", 1, TaskTrigger::Type::Once, tomorrow, "YES"},
    };
    const std::string host = CScheduleRegistration::HostName();
    const std::string user = CScheduleRegistration::UserName();
    // Numbers start at 0: the first task file is Download_(000).ini with item _(001), the second
    // Download_(001).ini with item _(002); the item number is always one more than the file
    // number.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built directly rather than through Open so that it gets an account check built from the
        // "permit" PAM configuration.
        auto* wizard = new CDownloaderWizard("", "", m_workspace.Path(), CAccountCheck(pam.Confdir("permit")));
        m_wizards.emplace_back(wizard);
        std::optional<WizardOutcome> outcome;
        // The outcome is copied as soon as the wizard is accepted.
        QObject::connect(wizard, &QWizard::accepted, [&] { outcome = wizard->Outcome(); });
        wizard->show();
        SetInterval(*wizard, QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0)), QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0)));
        GoToCameras(*wizard);
        // Index 1 gives DeviceID 1 (checked at 1045).
        AddByHand(*wizard, 1, "127.0.0.1", "2001", "ana", "entrada.avi", "clave uno");
        Press(*wizard, QWizard::NextButton);
        ASSERT_EQ(wizard->currentId(), CDownloaderWizard::kSchedulePage);
        CSchedulePage& schedule = *wizard->SchedulePage();
        schedule.findChild<QComboBox*>("kind")->setCurrentIndex(c.kindIndex);
        schedule.findChild<QTimeEdit*>("time")->setTime(QTime(6, 30));
        // A daily run repeats every 2 days from today; a one-time run is set to tomorrow so that
        // it lies in the future.
        if (c.type == TaskTrigger::Type::Daily)
            schedule.findChild<QSpinBox*>("days")->setValue(2);
        else
            schedule.findChild<QDateEdit*>("onceDate")->setDate(tomorrow);
        // The page ended the wizard while it ran at once; now it leads to the account.
        EXPECT_TRUE(wizard->button(QWizard::NextButton)->isVisible());
        // Once a kind other than at once is chosen, the schedule page shows Next toward the
        // account page instead of Finish.
        EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isVisible());
        Press(*wizard, QWizard::NextButton);
        ASSERT_EQ(wizard->currentId(), CDownloaderWizard::kAccountPage);
        CAccountPage& account = *wizard->AccountPage();
        // The account page proposes the current user.
        EXPECT_EQ(account.Account(), user);
        account.findChild<QLineEdit*>("password")->setText(kPassword);
        Press(*wizard, QWizard::FinishButton);
        ASSERT_TRUE(outcome.has_value());

        KeptMessages messages;
        CTaskQueue queue(messages);
        const CWorkItemStore store(CScheduleRegistration::StoreFolder());
        // A new queue and messages are used for each case, so 1031 and 1032 see only this finish.
        const CWizardFinish::Outcome finish = CWizardFinish::Process(
            *outcome, queue, m_workspace.Path(), "/opt/clipharvest/bin/clipharvest", store, messages);
        ASSERT_EQ(finish.status, CWizardFinish::Status::Scheduled) << finish.error;
        EXPECT_TRUE(messages.texts.empty());
        EXPECT_TRUE(queue.Tasks().empty());

        char taskName[32];
        std::snprintf(taskName, sizeof(taskName), "Download_(%03d).ini", number);
        EXPECT_EQ(finish.taskFile, InWorkspace(taskName));
        CDownloadIni task;
        std::string error;
        ASSERT_TRUE(task.Open(finish.taskFile));
        ASSERT_TRUE(task.Load(error)) << error;
        EXPECT_TRUE(task.m_from == COleDateTime(2026, 3, 1, 8, 0, 0));
        EXPECT_TRUE(task.m_to == COleDateTime(2026, 3, 1, 9, 0, 0));
        // AutoDelete "YES" in the file is read back as a true m_autoDelete.
        EXPECT_EQ(task.m_autoDelete, std::string(c.autoDelete) == "YES");
        ASSERT_EQ(task.m_cameras.size(), 1u);
        EXPECT_EQ(task.m_cameras[0].DeviceID, 1);
        EXPECT_EQ(task.m_cameras[0].Username, "ana");
        EXPECT_EQ(task.m_cameras[0].Password, "clave uno");
        EXPECT_EQ(task.m_cameras[0].FileName, InWorkspace("entrada.avi"));

        char itemName[96];
        std::snprintf(itemName, sizeof(itemName), "ClipHarvest_%s@%s_(%03d)", host.c_str(), user.c_str(), number + 1);
        EXPECT_EQ(finish.itemName, itemName);
        WorkItem item;
        ASSERT_TRUE(store.Load(finish.itemName, item, error)) << error;
        EXPECT_EQ(item.program, "/opt/clipharvest/bin/clipharvest");
        EXPECT_EQ(item.parameters, "-file:\"" + finish.taskFile + "\"");
        EXPECT_EQ(item.trigger.type, c.type);
        // The begin date is today for the daily run and tomorrow for the one-time run.
        EXPECT_EQ(item.trigger.beginYear, c.begin.year());
        EXPECT_EQ(item.trigger.beginMonth, c.begin.month());
        EXPECT_EQ(item.trigger.beginDay, c.begin.day());
        EXPECT_EQ(item.trigger.startHour, 6);
        EXPECT_EQ(item.trigger.startMinute, 30);
        if (c.type == TaskTrigger::Type::Daily) {
            // The day interval is the 2 set on the days spinner.
            EXPECT_EQ(item.trigger.daysInterval, 2);
        }
        // Only the one-time run carries the delete-when-done flag.
        EXPECT_EQ((item.flags & CScheduledTask::kDeleteWhenDone) != 0, c.type == TaskTrigger::Type::Once);
        ++number;
    }
}
