/*
 * Checks the program's icon set and its About box under Qt and GoogleTest. Each icon id is
 * rendered through CIconLibrary and converted to one pixel format. Each must then be partly
 * painted, differ from every other icon, and survive a PNG save and reload pixel for pixel. The
 * About box is built from a made-up VersionInfo to check its version label and title. Its
 * rendering is grabbed to a PNG, and its menu action is triggered to see the box open as a child
 * of its owner. Pictures go to a temporary folder unless CLIPHARVEST_TEST_PICTURES names one to
 * keep them in.
 */
#include "app/core/IconIds.h"
#include "app/ui/AboutDlg.h"
#include "app/ui/IconLibrary.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Pictures go to a temporary folder, or to CLIPHARVEST_TEST_PICTURES to look at them.
class CPictureFolder {
public:
    CPictureFolder()
    {
        // The temporary folder is made only when the variable is empty or unset, so an empty
        // m_temp means File builds paths in the variable's folder instead.
        if (qEnvironmentVariableIsEmpty("CLIPHARVEST_TEST_PICTURES"))
            m_temp.emplace();
    }
    std::string File(const std::string& name) const
    {
        return m_temp ? m_temp->File(name) : qEnvironmentVariable("CLIPHARVEST_TEST_PICTURES").toStdString() + "/" + name;
    }

private:
    std::optional<CTempDir> m_temp;
};

QImage Picture(uint32_t id, int size = 32)
{
    // Converting to ARGB32 puts every picture in the same format, so that QImage equality and
    // qAlpha compare like with like whatever format the pixmap had.
    return CIconLibrary::Pixmap(id, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Share of pixels that are not fully transparent.
double Coverage(const QImage& image)
{
    // For a 32×32 picture of 1024 pixels, the bounds 0.3 and 0.95 used below mean at least 308 and
    // at most 972 pixels with any alpha.
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) != 0;
    return double(painted) / (image.width() * image.height());
}

// Every icon the program draws.
std::vector<uint32_t> AllIconIds()
{
    // MainWindow comes alone, then every id from AnimationFirst through DoneError inclusive, so
    // the test needs each id in that range to be a known icon.
    std::vector<uint32_t> ids = {IconId::MainWindow};
    for (uint32_t id = IconId::AnimationFirst; id <= IconId::DoneError; ++id)
        ids.push_back(id);
    return ids;
}

VersionInfo Version(bool debug)
{
    VersionInfo info;
    info.file = {1, 4, 20, 3};
    info.debug = debug;
    return info;
}

} // namespace

TEST(IconLibraryTest, EveryIconIsPaintedAndEachLooksDifferent)
{
    const std::vector<uint32_t> ids = AllIconIds();
    std::vector<QImage> pictures;
    for (const uint32_t id : ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(CIconLibrary::Knows(id));
        const QImage picture = Picture(id);
        ASSERT_EQ(picture.size(), QSize(32, 32));
        // A real drawing: neither empty nor a filled square.
        EXPECT_GT(Coverage(picture), 0.3);
        EXPECT_LT(Coverage(picture), 0.95);
        // Each picture is compared with all the earlier ones, and a failure names the id it
        // matches.
        for (size_t j = 0; j < pictures.size(); ++j)
            EXPECT_NE(picture, pictures[j]) << "same picture as id " << ids[j];
        pictures.push_back(picture);
    }
    EXPECT_FALSE(CIconLibrary::Icon(IconId::Idle).availableSizes().empty());
    // These ids must give a null icon and a null pixmap, not some fallback picture.
    EXPECT_TRUE(CIconLibrary::Icon(179).isNull());
    EXPECT_TRUE(CIconLibrary::Pixmap(190, 32).isNull());
}

TEST(IconLibraryTest, PicturesSaveAsPng)
{
    const CPictureFolder folder;
    for (const uint32_t id : AllIconIds()) {
        const std::string path = folder.File("icon-" + std::to_string(id) + ".png");
        ASSERT_TRUE(CIconLibrary::Pixmap(id, 64).save(QString::fromStdString(path), "PNG"));
        // Reloading the 64-pixel PNG must equal a fresh 64-pixel render, so the PNG keeps every
        // pixel, alpha included.
        EXPECT_EQ(QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_ARGB32), Picture(id, 64));
    }
}

TEST(AboutDlgTest, VersionIsAppendedToTheLabelWithTheBuildKindOnlyForDebug)
{
    struct Case {
        bool debug;
        const char* label;
    };
    // The version is the four file-version parts joined with dots; " (Debug)" is added only when
    // the debug flag is set.
    for (const Case& c : {Case{false, "ClipHarvest versión 1.4.20.3"}, Case{true, "ClipHarvest versión 1.4.20.3 (Debug)"}}) {
        const CAboutDlg dialog(nullptr, CFileVersionInfo(Version(c.debug)));
        EXPECT_EQ(dialog.VersionLabelText().toStdString(), c.label);
    }
    EXPECT_EQ(CAboutDlg(nullptr).windowTitle(), "Acerca de ClipHarvest");
}

TEST(AboutDlgTest, GrabbedBoxShowsItsContents)
{
    CAboutDlg dialog(nullptr, CFileVersionInfo(Version(true)));
    dialog.show();
    const QImage shot = dialog.grab().toImage();
    const CPictureFolder folder;
    const std::string path = folder.File("about.png");
    ASSERT_TRUE(shot.save(QString::fromStdString(path), "PNG"));
    const QImage back(QString::fromStdString(path));
    // The reloaded shot must have the dialog's own size and be at least 360 pixels wide.
    EXPECT_EQ(back.size(), dialog.size());
    EXPECT_GE(back.width(), 360);
    // Text and icon on the background: the box is not a single colour.
    const QImage pixels = back.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            differing += pixels.pixel(x, y) != pixels.pixel(0, 0);
    EXPECT_GT(differing, 200);
}

TEST(AboutDlgTest, MenuActionOpensTheBoxOverItsOwner)
{
    QWidget owner;
    QAction* action = CAboutDlg::NewMenuAction(&owner);
    EXPECT_EQ(action->text(), "&Acerca de ClipHarvest...");
    EXPECT_EQ(action->parent(), &owner);
    // The action is parented to the owner, and triggering it must leave exactly one visible
    // CAboutDlg child that deletes itself when closed.
    action->trigger();
    const QList<CAboutDlg*> boxes = owner.findChildren<CAboutDlg*>();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0]->isVisible());
    EXPECT_TRUE(boxes[0]->testAttribute(Qt::WA_DeleteOnClose));
}
