// The wizard's schedule page offscreen: what each kind's part chooses, the schedules it
// refuses and why, and the account page skipped for a task that runs at once.
#include "app/core/StringTable.h"
#include "app/ui/SchedulePage.h"
#include "resources/StringIds.h"
#include "tests/app/DialogAnswerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QWizard>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The current date with its time at midnight. Every case in the first test expects the page's
// finishDay to equal it, without setting it.
COleDateTime Today()
{
    return COleDateTime::GetCurrentTime().DateOnly();
}

// Drives the page's widgets by their names.
class SchedulePageTest : public ::testing::Test {
public:
    // The schedule page is added first. A blank page added after it stands in as the page the
    // wizard goes to next, and its id is kept so that nextId() can be compared against it. The
    // wizard takes ownership of both pages, so m_page is never deleted here.
    SchedulePageTest()
    {
        m_wizard.addPage(m_page);
        m_accountId = m_wizard.addPage(new QWizardPage);
    }

    template <typename T>
    T* Find(const QString& name)
    {
        // Searches every descendant of the page by object name. A missing widget is recorded as a
        // non-fatal failure that names it, and null is returned.
        T* widget = m_page->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    void SetKind(WizardSchedule::Kind kind)
    {
        // Selects the entry by its item data, the kind's integer value, and not by its position.
        // The kinds can therefore be listed in any order in the combo box.
        auto* combo = Find<QComboBox>(QStringLiteral("kind"));
        combo->setCurrentIndex(combo->findData(static_cast<int>(kind)));
    }
    void SetTime(int hour, int minute) { Find<QTimeEdit>(QStringLiteral("time"))->setTime(QTime(hour, minute)); }
    // Checks exactly the boxes of the mask's bits: "weekday0".. or "month0"...
    void SetBoxes(const QString& prefix, int count, int mask)
    {
        // Sets every box from 0 to count-1, clearing the boxes whose bit is 0 as well. This
        // matters because the cases share one page, so boxes checked by an earlier case must not
        // carry over. For example, mask 0x41 checks "weekday0" and "weekday6" and clears the other
        // five.
        for (int i = 0; i < count; ++i)
            Find<QCheckBox>(prefix + QString::number(i))->setChecked((mask >> i) & 1);
    }
    void SetMonthlyDay(int day, int months)
    {
        // Switches to the monthly kind and to its "day D" form before setting the day, so the day
        // box that is set is the one the page reads.
        SetKind(WizardSchedule::Monthly);
        Find<QRadioButton>(QStringLiteral("dayForm"))->setChecked(true);
        Find<QSpinBox>(QStringLiteral("day"))->setValue(day);
        SetBoxes(QStringLiteral("month"), 12, months);
    }

protected:
    QWizard m_wizard;
    // Created by new because the wizard owns and deletes its pages.
    CSchedulePage* m_page = new CSchedulePage;
    int m_accountId = -1;
};

// The cases run one after another on the same page. Each case sets the kind and that kind's
// fields, and leaves the rest as an earlier case left them.
TEST_F(SchedulePageTest, EachKindChoosesItsPartsFields)
{
    struct Case {
        const char* name;
        std::function<void(SchedulePageTest&)> set;
        // Fills a default WizardSchedule with only the kind and its fields. The loop compares only
        // those fields.
        std::function<void(WizardSchedule&)> expect; // the kind and the fields of that kind
    };
    const Case cases[] = {
        {"immediate", [](SchedulePageTest& t) { t.SetKind(WizardSchedule::Immediate); },
         [](WizardSchedule& s) { s.kind = WizardSchedule::Immediate; }},
        {"once",
         [](SchedulePageTest& t) {
             t.SetKind(WizardSchedule::Once);
             t.Find<QDateEdit>(QStringLiteral("onceDate"))->setDate(QDate(2031, 5, 6));
         },
         [](WizardSchedule& s) {
             s.kind = WizardSchedule::Once;
             s.onceDate = COleDateTime(2031, 5, 6, 0, 0, 0);
         }},
        {"every 3 days",
         [](SchedulePageTest& t) {
             t.SetKind(WizardSchedule::Daily);
             t.Find<QSpinBox>(QStringLiteral("days"))->setValue(3);
         },
         [](WizardSchedule& s) {
             s.kind = WizardSchedule::Daily;
             s.interval = 3;
         }},
        {"every 2 weeks on Monday and Sunday",
         [](SchedulePageTest& t) {
             t.SetKind(WizardSchedule::Weekly);
             t.Find<QSpinBox>(QStringLiteral("weeks"))->setValue(2);
             // Bits 0 and 6 of 0x41 check weekday0 and weekday6, which this case's name calls
             // Monday and Sunday.
             t.SetBoxes(QStringLiteral("weekday"), 7, 0x41);
         },
         [](WizardSchedule& s) {
             s.kind = WizardSchedule::Weekly;
             s.interval = 2;
             s.weekdays = 0x41;
         }},
        {"day 15 of January and March", [](SchedulePageTest& t) { t.SetMonthlyDay(15, 0x5); },
         [](WizardSchedule& s) {
             s.kind = WizardSchedule::Monthly;
             s.dayOfMonth = 15;
             s.months = 0x5;
         }},
        {"last Sunday of February",
         [](SchedulePageTest& t) {
             t.SetKind(WizardSchedule::Monthly);
             t.Find<QRadioButton>(QStringLiteral("weekdayForm"))->setChecked(true);
             // Entry 4 of "ordinal" is expected to come back as weekOrdinal 4, and entry 6 of
             // "weekday" as weekday 6. The case name calls them last and Sunday.
             t.Find<QComboBox>(QStringLiteral("ordinal"))->setCurrentIndex(4);
             t.Find<QComboBox>(QStringLiteral("weekday"))->setCurrentIndex(6);
             // 0x2 is bit 1 alone, so only "month1" is checked, which the case name calls
             // February.
             t.SetBoxes(QStringLiteral("month"), 12, 0x2);
         },
         [](WizardSchedule& s) {
             s.kind = WizardSchedule::Monthly;
             s.monthlyByWeekday = true;
             s.weekOrdinal = 4;
             s.weekday = 6;
             s.months = 0x2;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(*this);
        // The time is set after the kind, and every case expects 21:45 back whichever kind is
        // shown.
        SetTime(21, 45);
        const WizardSchedule got = m_page->Schedule();
        WizardSchedule want;
        c.expect(want);
        EXPECT_EQ(got.kind, want.kind);
        EXPECT_EQ(got.timeOfDay.GetCivil().hour, 21);
        EXPECT_EQ(got.timeOfDay.GetCivil().minute, 45);
        // No case touches the finish day, so the page must fill it with today's date for every
        // kind.
        EXPECT_TRUE(got.finishDay == Today()) << got.finishDay.Format("%F %T");
        // Only the fields of the chosen kind are compared, because the page may leave the others
        // at any value.
        if (want.kind == WizardSchedule::Once) {
            EXPECT_TRUE(got.onceDate == want.onceDate) << got.onceDate.Format("%F %T");
        }
        if (want.kind == WizardSchedule::Daily || want.kind == WizardSchedule::Weekly) {
            EXPECT_EQ(got.interval, want.interval);
        }
        if (want.kind == WizardSchedule::Weekly) {
            EXPECT_EQ(got.weekdays, want.weekdays);
        }
        if (want.kind == WizardSchedule::Monthly) {
            EXPECT_EQ(got.monthlyByWeekday, want.monthlyByWeekday);
            EXPECT_EQ(got.months, want.months);
            if (want.monthlyByWeekday) {
                EXPECT_EQ(got.weekOrdinal, want.weekOrdinal);
                EXPECT_EQ(got.weekday, want.weekday);
            } else {
                EXPECT_EQ(got.dayOfMonth, want.dayOfMonth);
            }
        }
        // A task that runs at once needs no account: the wizard finishes on this page.
        EXPECT_EQ(m_page->nextId(), want.kind == WizardSchedule::Immediate ? -1 : m_accountId);
    }
}

// Each refusal is a string id whose loaded text must appear in a critical message box. A refusal
// of 0 means the page accepts the schedule and shows no box.
TEST_F(SchedulePageTest, RefusesAScheduleThatCannotRunWithItsReason)
{
    struct Case {
        const char* name;
        std::function<void(SchedulePageTest&)> set;
        uint32_t refusal; // 0: accepted
    };
    const Case cases[] = {
        {"weekly without a weekday",
         [](SchedulePageTest& t) {
             t.SetKind(WizardSchedule::Weekly);
             t.SetBoxes(QStringLiteral("weekday"), 7, 0);
         },
         StringId::ChooseWeekday},
        {"weekly on Friday",
         [](SchedulePageTest& t) {
             t.SetKind(WizardSchedule::Weekly);
             t.SetBoxes(QStringLiteral("weekday"), 7, 0x10);
         },
         0},
        {"monthly without a month", [](SchedulePageTest& t) { t.SetMonthlyDay(1, 0); }, StringId::ChooseMonth},
        {"day 31 of February alone", [](SchedulePageTest& t) { t.SetMonthlyDay(31, 0x2); }, StringId::DayInNoChosenMonth},
        {"day 30 of February alone", [](SchedulePageTest& t) { t.SetMonthlyDay(30, 0x2); }, StringId::DayInNoChosenMonth},
        {"day 31 of April, June, September and November",
         [](SchedulePageTest& t) { t.SetMonthlyDay(31, 0x8 | 0x20 | 0x100 | 0x400); }, StringId::DayInNoChosenMonth},
        {"day 29 of February alone (leap years)", [](SchedulePageTest& t) { t.SetMonthlyDay(29, 0x2); }, 0},
        {"day 31 of February and March", [](SchedulePageTest& t) { t.SetMonthlyDay(31, 0x6); }, 0},
        {"once, yesterday",
         [](SchedulePageTest& t) {
             t.SetKind(WizardSchedule::Once);
             t.Find<QDateEdit>(QStringLiteral("onceDate"))->setDate(QDate::currentDate().addDays(-1));
         },
         StringId::OnceTimePassed},
        {"once, tomorrow",
         [](SchedulePageTest& t) {
             t.SetKind(WizardSchedule::Once);
             t.Find<QDateEdit>(QStringLiteral("onceDate"))->setDate(QDate::currentDate().addDays(1));
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set(*this);
        // Created inside the loop, after the case is set, so it holds only the message boxes shown
        // by this case's validatePage().
        CDialogAnswerer boxes;
        EXPECT_EQ(m_page->validatePage(), c.refusal == 0);
        if (c.refusal == 0) {
            EXPECT_TRUE(boxes.Boxes().empty());
            continue;
        }
        // Exactly one box is expected: a refusal gives one reason, not one box for each problem
        // found.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text.toStdString(), CStringTable::Load(c.refusal));
        EXPECT_EQ(boxes.Boxes()[0].icon, QMessageBox::Critical);
    }
}

// Whether a user can tell what a field is for: it carries its own text (a button's, or a
// spin box's prefix or suffix), or a label names it (as its buddy, or beside it in a form).
bool SaysWhatItIs(QWidget* field)
{
    // A button counts as labelled only if its own text is not blank; no label is then searched for
    // it.
    if (auto* button = qobject_cast<QAbstractButton*>(field))
        return !button->text().trimmed().isEmpty();
    if (auto* spin = qobject_cast<QSpinBox*>(field); spin && !(spin->prefix() + spin->suffix()).trimmed().isEmpty())
        return true;
    // Walks up through every ancestor, so a label placed anywhere under a wider container still
    // counts. At each level it checks the labels whose buddy is the field, then that ancestor's
    // form layout row label. The first match ends the search.
    for (QWidget* up = field->parentWidget(); up != nullptr; up = up->parentWidget()) {
        for (QLabel* label : up->findChildren<QLabel*>()) {
            if (label->buddy() == field && !label->text().trimmed().isEmpty())
                return true;
        }
        if (auto* form = qobject_cast<QFormLayout*>(up->layout())) {
            if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)); label && !label->text().isEmpty())
                return true;
        }
    }
    // No own text, no buddy label and no form row label was found at any level.
    return false;
}

// Shows that the schedule page leaves the user guessing: it has no header (every other
// page has a title), the time of day and the "every N" boxes stand without a word, and the
// two radio buttons that choose between "day D" and "the Nth weekday" of the monthly form
// have no text at all.
TEST_F(SchedulePageTest, EveryFieldSaysWhatItIsFor)
{
    EXPECT_FALSE(m_page->title().isEmpty()) << "the page has no title";
    // These are the fields that carry no text of their own apart from the two radio buttons, so
    // each one needs a label or a prefix or suffix.
    const char* fields[] = {"time", "days", "weeks", "dayForm", "weekdayForm", "day"};
    for (const char* name : fields) {
        SCOPED_TRACE(name);
        auto* field = Find<QWidget>(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(SaysWhatItIs(field));
    }
}

} // namespace
