// The main window as it looks and fits: theme roles, sizes, pictures of each theme, the
// keyboard focus across every page, and the project list through reloads.
#include "WorkspaceWindowFixture.h"
#include "providers/OnDeviceModel.h"

namespace quillmere {
namespace {

// The project list shows whole rows only, drawn where the viewport and the list's own rectangle
// meet: the viewport may reach past the list's foot by the gap below the last row.
void expectWholeProjectRows(const ProjectListView& list)
{
    for (int row = 0; row < list.projects()->rowCount(); ++row) {
        const QRect face = ProjectRowDelegate::layout(list.visualRect(list.projects()->index(row)), false).face;
        const QRect shown = face.intersected(list.viewport()->rect())
                                .intersected(list.contentsRect().translated(-list.viewport()->pos()));
        if (!shown.isEmpty()) {
            EXPECT_EQ(shown.height(), face.height()) << row;
        }
    }
}

// On a dark theme the brightest pixel of a text is its colour.
QColor textColor(QWidget* widget, const QRect& area = {})
{
    const QImage image = widget->grab(area.isEmpty() ? QRect(QPoint(0, 0), QSize(-1, -1)) : area).toImage();
    QColor best;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor color = image.pixelColor(x, y);
            if (!best.isValid() || color.lightness() > best.lightness())
                best = color;
        }
    }
    return best;
}

// Rounding through premultiplied alpha may move a channel of a drawn symbol by one.
bool nearly(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 3;
}

TEST_F(WindowTest, TextAndSymbolsTakeTheirRolesInTheTheme)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Field notes")}});
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    QApplication::processEvents();
    const StudioPalette palette = window->studioPalette();
    auto label = [&](const QString& text) -> QLabel* {
        for (QLabel* candidate : window->findChildren<QLabel*>()) {
            if (candidate->text() == text && candidate->isVisibleTo(window.get()))
                return candidate;
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    };
    // Rows draw their text in `ink` when selected and `muted` otherwise, also inside button rows.
    EXPECT_EQ(textColor(label(QStringLiteral("Schedule"))).rgb(), palette.muted().rgb());
    QString fieldNotes;
    for (const WorkspaceRecord& project : ws->projects()) {
        if (project.title() == QStringLiteral("Field notes"))
            fieldNotes = project.id();
    }
    const QRect fieldNotesTitle = ProjectRowDelegate::layout(projectRow(fieldNotes), false).title;
    EXPECT_EQ(textColor(projectList()->viewport(), fieldNotesTitle).rgb(), palette.muted().rgb());
    QLabel* selectedRow = nullptr;
    for (QLabel* candidate : find(QStringLiteral("page.Workspace"))->findChildren<QLabel*>()) {
        if (candidate->text() == QStringLiteral("Workspace"))
            selectedRow = candidate;
    }
    ASSERT_NE(selectedRow, nullptr);
    EXPECT_EQ(textColor(selectedRow).rgb(), palette.ink().rgb());
    EXPECT_EQ(textColor(find(QStringLiteral("projectsHeader"))).rgb(), palette.muted().rgb());
    // The workspace bar is `muted` but for its first crumb.
    EXPECT_EQ(textColor(find(QStringLiteral("crumb.workspace"))).rgb(), palette.ink().rgb());
    EXPECT_EQ(textColor(find(QStringLiteral("crumb.page"))).rgb(), palette.muted().rgb());
    // "Ask Quillmere" is in the bar's own font and colour.
    QWidget* ask = find(QStringLiteral("assistant.open"));
    EXPECT_EQ(ask->font().pixelSize(), find(QStringLiteral("crumb.page"))->font().pixelSize());
    EXPECT_TRUE(nearly(textColor(ask), palette.muted()));
    // Symbols are drawn again in the new theme's colours.
    int chevrons = 0;
    for (QLabel* symbol : window->findChildren<QLabel*>()) {
        if (symbol->property("quillmereSymbol").toString() != QStringLiteral("chevron.right"))
            continue;
        ++chevrons;
        const QImage image = symbol->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        QColor opaque;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!opaque.isValid() || image.pixelColor(x, y).alpha() > opaque.alpha())
                    opaque = image.pixelColor(x, y);
            }
        }
        EXPECT_TRUE(nearly(opaque, palette.muted()));
    }
    EXPECT_EQ(chevrons, 2);
}

TEST(WindowSize, TheContentOpensAtItsDefaultSizeBelowTheMenusAndToolbar)
{
    test::TempFolder folder;
    Workspace ws(folder.file(QStringLiteral("ws")));
    const auto services = test::fakeServices();
    WorkspaceWindow window(ws, *services);
    window.menuBar()->addMenu(QStringLiteral("Help"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.centralWidget()->size(), QSize(1180, 810));
    EXPECT_GT(window.height(), 810) << "menu bar and toolbar come on top";
    // The content never gets smaller than its minimum (870 wide, and low enough that the window fits a
    // 1280 by 720 screen), nor squeezes the sidebar's buttons.
    window.resize(400, 300);
    QApplication::processEvents();
    EXPECT_GE(window.centralWidget()->width(), 870);
    EXPECT_GE(window.centralWidget()->height(), minimumContentSize.height());
    EXPECT_LE(window.height(), 720);
    // The sidebar scrolls rather than holding the window taller than that, and still reaches Settings.
    EXPECT_EQ(window.centralWidget()->height(), minimumContentSize.height());
    auto* sidebar = window.findChild<QScrollArea*>(QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    QWidget* settings = window.findChild<QWidget*>(QStringLiteral("page.Settings"));
    sidebar->ensureWidgetVisible(settings);
    EXPECT_FALSE(settings->visibleRegion().isEmpty());
    for (QPushButton* button : window.findChild<QWidget*>(QStringLiteral("sidebar"))->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(&window)) {
            EXPECT_GE(button->height(), button->sizeHint().height()) << button->objectName().toStdString();
        }
    }
}

TEST_F(WindowTest, ProjectRowsShowFullyInsideTheirList)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Field notes")}});
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("A project with a name far too long for the sidebar")},
                                    {QStringLiteral("sample"), true}});
    QApplication::processEvents();
    ProjectListView* list = projectList();
    QWidget* viewport = list->viewport();
    ASSERT_EQ(list->projects()->rowCount(), 3);
    int samples = 0;
    for (int row = 0; row < list->projects()->rowCount(); ++row) {
        const QModelIndex index = list->projects()->index(row);
        const QRect shown = list->visualRect(index);
        EXPECT_TRUE(viewport->rect().contains(shown)) << row;
        EXPECT_GE(shown.height(), 32);
        // The title gives way to the row's width (it ends in "…") and never overlaps the Sample tag.
        const bool sample = index.data(ProjectListModel::SampleRole).toBool();
        const ProjectRowDelegate::Layout parts = ProjectRowDelegate::layout(shown, sample);
        EXPECT_GE(parts.face.height(), 32);
        EXPECT_LE(parts.title.right(), shown.right());
        EXPECT_GT(parts.title.left(), parts.mark.right());
        if (sample) {
            ++samples;
            EXPECT_LT(parts.title.right(), parts.sample.left());
            EXPECT_LE(parts.sample.right(), shown.right());
            // The tag is set in the system's caption-2 style, not the interface font.
            EXPECT_EQ(ProjectRowDelegate::sampleFont(), studioTextFont(StudioTextStyle::caption2));
            EXPECT_GE(parts.sample.width(), QFontMetrics(ProjectRowDelegate::sampleFont()).horizontalAdvance(QStringLiteral("Sample")));
        }
    }
    EXPECT_GE(samples, 1);
}

TEST_F(WindowTest, NoSidebarRowIsCutThroughAtAnyHeight)
{
    for (int i = 0; i < 6; ++i)
        add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Project %1").arg(i)}});
    QApplication::processEvents();
    auto* sidebar = find<QScrollArea>(QStringLiteral("sidebar"));
    QWidget* viewport = sidebar->viewport();
    QWidget* rows = sidebar->widget();
    QScrollBar* bar = sidebar->verticalScrollBar();
    ProjectListView* list = projectList();
    QWidget* settings = find(QStringLiteral("page.Settings"));

    // What of the sidebar is drawn, in its viewport: the viewport less any part of the rows masked out.
    auto shownPart = [&] {
        QRegion shown(viewport->rect());
        if (!rows->mask().isEmpty())
            shown &= rows->mask().translated(rows->pos());
        return shown;
    };
    auto inViewport = [&](QWidget* widget) { return QRect(widget->mapTo(viewport, QPoint()), widget->size()); };
    auto wholeOrNone = [](const QRegion& shown, const QRect& row) {
        const QRegion part = shown.intersected(row);
        return part.isEmpty() || part == QRegion(row);
    };
    auto checkRows = [&](int height) {
        const QRegion shown = shownPart();
        const QString where = QStringLiteral("window height %1, scrolled %2").arg(height).arg(bar->value());
        QList<QWidget*> fixed{find(QStringLiteral("projectsHeader"))};
        for (QAbstractButton* button : rows->findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(rows))
                fixed << button;
        }
        for (QWidget* row : fixed) {
            EXPECT_TRUE(wholeOrNone(shown, inViewport(row)))
                << row->objectName().toStdString() << " " << where.toStdString();
            // Nor is a row squeezed to fit.
            EXPECT_GE(row->height(), row->sizeHint().height()) << row->objectName().toStdString() << " " << where.toStdString();
        }
        // A project row is drawn where the list's viewport, the list and the sidebar's shown part meet.
        const QPoint listAt = list->viewport()->mapTo(viewport, QPoint());
        const QRect listClip = list->viewport()->rect().intersected(list->contentsRect().translated(-list->viewport()->pos()));
        const QRegion projectsShown = shown.intersected(listClip.translated(listAt));
        for (int row = 0; row < list->projects()->rowCount(); ++row) {
            const QRect face = ProjectRowDelegate::layout(list->visualRect(list->projects()->index(row)), false).face;
            EXPECT_TRUE(wholeOrNone(projectsShown, face.translated(listAt))) << "project " << row << " " << where.toStdString();
        }
    };

    window->resize(1, 1);
    QApplication::processEvents();
    const int minimum = window->height();
    ASSERT_LT(viewport->height(), rows->minimumSizeHint().height()) << "the smallest window scrolls the sidebar";
    // Straight from the first size to the smallest.
    checkRows(minimum);
    // From the smallest window to one whose sidebar holds every row with the projects stretched.
    for (int height = minimum; height <= minimum + 260; ++height) {
        window->resize(window->width(), height);
        QApplication::processEvents();
        ASSERT_EQ(window->height(), height);
        checkRows(height);
        // Every place the sidebar scrolls to: its arrows down and up, and its thumb dragged across.
        int steps = 0;
        for (int before = -1; before != bar->value() && steps < 100; ++steps) {
            before = bar->value();
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            QApplication::processEvents();
            checkRows(height);
        }
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(shownPart().intersected(inViewport(settings)) == QRegion(inViewport(settings)))
            << "Settings is reached at height " << height;
        for (int before = -1; before != bar->value() && steps < 200; ++steps) {
            before = bar->value();
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            QApplication::processEvents();
            checkRows(height);
        }
        EXPECT_EQ(bar->value(), 0);
        for (int value = 0; value <= bar->maximum(); value += 7) {
            bar->setValue(value);
            QApplication::processEvents();
            checkRows(height);
        }
        // A row brought into view, as Tab does, shows whole.
        for (QAbstractButton* button : rows->findChildren<QAbstractButton*>()) {
            sidebar->ensureWidgetVisible(button);
            QApplication::processEvents();
            EXPECT_TRUE(shownPart().intersected(inViewport(button)) == QRegion(inViewport(button)))
                << button->objectName().toStdString() << " at height " << height;
            checkRows(height);
        }
    }

    // Pictures of the smallest sidebar in each theme, at its top and at its end.
    window->resize(window->width(), minimum);
    QApplication::processEvents();
    checkRows(minimum);
    const QString out = test::outputFolder(QStringLiteral("sidebar"));
    for (StudioTheme theme : allStudioThemes) {
        ws->set(QStringLiteral("theme"), rawValue(theme));
        for (int value : {0, bar->maximum()}) {
            bar->setValue(value);
            QApplication::processEvents();
            EXPECT_TRUE(sidebar->grab().save(out + QStringLiteral("/smallest-%1-%2.png")
                                                      .arg(rawValue(theme), value == 0 ? QStringLiteral("top") : QStringLiteral("end"))));
        }
    }
}

TEST_F(WindowTest, PicturesOfEachTheme)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Field notes")}, {QStringLiteral("color"), QStringLiteral("#3C7FC4")}});
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("One")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    const QString out = test::outputFolder(QStringLiteral("window"));
    for (const QString& theme : {QStringLiteral("warm-paper"), QStringLiteral("graphite"), QStringLiteral("native-light")}) {
        ws->set(QStringLiteral("theme"), theme);
        QApplication::processEvents();
        EXPECT_EQ(rawValue(window->theme()), theme);
        const QImage picture = window->grab().toImage();
        ASSERT_FALSE(picture.isNull());
        // The canvas behind the content takes the theme's colour: the page's right margin, clear of
        // the preview pane and its scroll bar.
        const QColor canvas = window->studioPalette().canvas();
        EXPECT_EQ(picture.pixelColor(picture.width() - 12, picture.height() / 2).rgb(), canvas.rgb()) << theme.toStdString();
        EXPECT_TRUE(picture.save(out + QStringLiteral("/") + theme + QStringLiteral(".png")));
    }
    ws->setNotice(QStringLiteral("Backup ZIP saved"));
    click(QStringLiteral("page.Post ideas"));
    window->grab().save(out + QStringLiteral("/notice.png"));
    services->schedulingStatus().setPostResultNotice(PostResultNotice{QStringLiteral("d-1"), QStringLiteral("Posted to X.")});
    window->grab().save(out + QStringLiteral("/post-result.png"));
    services->schedulingStatus().setPostResultNotice(std::nullopt);
    click(QStringLiteral("quickX.open"));
    window->grab().save(out + QStringLiteral("/route.png"));
}


TEST_F(WindowTest, AWriterWalksEveryPageProjectSizeAndTheme)
{
    const QString out = test::outputFolder(QStringLiteral("walk"));
    for (int i = 0; i < 14; ++i)
        add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Project %1").arg(i)}});
    QApplication::processEvents();
    for (WorkspacePage page : allWorkspacePages) {
        click(QStringLiteral("page.") + rawValue(page));
        window->grab().save(out + QStringLiteral("/page-") + rawValue(page) + QStringLiteral(".png"));
        // Without a draft the studio row opens a new idea's editor; its Close returns to the sidebar.
        if (page == WorkspacePage::studio) {
            ASSERT_TRUE(window->route().has_value());
            EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("idea"));
            click(QStringLiteral("route.close"));
        } else {
            EXPECT_EQ(window->selectedPage(), page) << rawValue(page).toStdString();
        }
        EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    }
    for (const WorkspaceRecord& project : ws->projects()) {
        ProjectListView* list = projectList();
        list->scrollTo(list->projects()->index(list->projects()->rowOf(project.id())));
        ASSERT_TRUE(list->viewport()->rect().intersects(projectRow(project.id())));
        clickProject(project.id());
        EXPECT_EQ(ws->projectID(), project.id());
    }
    click(QStringLiteral("project.new"));
    window->grab().save(out + QStringLiteral("/project-new.png"));
    ASSERT_TRUE(window->route().has_value());
    EXPECT_EQ(routed<editors::RecordRoute>().record.kind, QStringLiteral("project"));
    click(QStringLiteral("route.close"));
    click(QStringLiteral("sidebarToggle"));
    EXPECT_FALSE(visible(QStringLiteral("sidebar")));
    window->grab().save(out + QStringLiteral("/nosidebar.png"));
    click(QStringLiteral("sidebarToggle"));
    EXPECT_TRUE(visible(QStringLiteral("sidebar")));
    for (QSize size : {QSize(300, 200), QSize(700, 500), QSize(2400, 1500)}) {
        window->resize(size);
        QApplication::processEvents();
        window->grab().save(out + QStringLiteral("/size-%1.png").arg(size.width()));
        EXPECT_TRUE(visible(QStringLiteral("page.Settings")));
    }
    for (const QString& theme : {QStringLiteral("graphite"), QStringLiteral("bogus"), QStringLiteral("native-dark"), QStringLiteral("system")}) {
        ws->set(QStringLiteral("theme"), theme);
        QApplication::processEvents();
        window->grab().save(out + QStringLiteral("/theme-") + theme + QStringLiteral(".png"));
    }
    ws->setNotice(QStringLiteral("A notice"));
    QApplication::processEvents();
    window->grab().save(out + QStringLiteral("/notice.png"));
}


// Settings fills its pane: the agents section runs down to the page's foot rather than stopping
// halfway above an empty band.
TEST_F(WindowTest, SettingsFillsItsPane)
{
    window->resize(1280, 720);
    click(QStringLiteral("page.Settings"));
    auto* frame = find(QStringLiteral("pageFrame.Settings"));
    ASSERT_NE(frame, nullptr);
    auto* section = frame->findChild<StudioScrollView*>();
    ASSERT_NE(section, nullptr);
    const int foot = section->mapTo(frame, QPoint(0, section->height())).y();
    EXPECT_GE(foot, frame->height() - StudioPageLayout::verticalMargin - 2) << foot << " of " << frame->height();
    EXPECT_TRUE(window->grab().save(test::outputFolder(QStringLiteral("settings")) + QStringLiteral("/page-1280x720.png")));
}

// A control's name for a failure message: its class, its name and its nearest named ancestor.
std::string describe(const QWidget* widget)
{
    QString text = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    for (const QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (!up->objectName().isEmpty()) {
            text += QStringLiteral(" in ") + up->objectName();
            break;
        }
    }
    return text.toStdString();
}

// The part of `widget` that its parents leave in sight, in its own coordinates.
QRect uncut(const QWidget& widget)
{
    QRect shown = widget.rect();
    for (const QWidget* up = widget.parentWidget(); up && !shown.isEmpty(); up = up->parentWidget())
        shown &= QRect(widget.mapFrom(up, QPoint(0, 0)), up->size());
    return shown;
}

// A scrolled page whose controls Tab reaches anyway: a stop on the page itself would be one too
// many. (A scrolled column of text alone is a stop, for the keys to scroll it.)
bool bodyAroundControls(QWidget* widget)
{
    auto* scroll = qobject_cast<QScrollArea*>(widget);
    if (!scroll || !scroll->widget())
        return false;
    const QList<QWidget*> inside = scroll->widget()->findChildren<QWidget*>();
    return std::any_of(inside.begin(), inside.end(), [scroll](const QWidget* child) {
        return (child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(scroll) && child->isEnabled();
    });
}

// A writer with only a keyboard walks each page with Tab: every control that can take the focus is
// reached, no control keeps Tab to itself, the focus never drops out of the window, and each control
// reached shows it has the focus with a ring nothing cuts.
TEST_F(WindowTest, TabReachesEveryControlOfEveryPageAndEachShowsItsFocus)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Field notes")}});
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("One")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
    add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("A draft")}, {QStringLiteral("content"), QStringLiteral("Words")}, {QStringLiteral("platform"), QStringLiteral("x")}});
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Set aside")}, {QStringLiteral("text"), QStringLiteral("t")}, {QStringLiteral("status"), QStringLiteral("skipped")}});
    QApplication::setActiveWindow(window.get());
    const QString out = test::outputFolder(QStringLiteral("keyboard"));
    for (WorkspacePage page : allWorkspacePages) {
        const std::string name = rawValue(page).toStdString();
        click(QStringLiteral("page.") + rawValue(page));
        QApplication::processEvents();
        const QSet<QWidget*> expected = test::tabStops(*window);
        QSet<QWidget*> reached;
        QWidget* first = nullptr;
        int shown = 0;
        // Tab presses that moved from button to button inside one list (Trash's card buttons).
        int insideList = 0;
        for (int press = 0; press < 400; ++press) {
            QWidget* before = QApplication::focusWidget();
            ASSERT_TRUE(test::pressKey(window.get(), Qt::Key_Tab));
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr) << name << ": the focus left the window";
            // A list whose rows draw buttons keeps Tab while it walks them, and gives it up after the last.
            auto* rows = qobject_cast<QAbstractItemView*>(now);
            const bool onRowButton = now == before && rows && StudioRowActions::focusedButton(rows, rows->currentIndex()) >= 0;
            insideList = onRowButton ? insideList + 1 : 0;
            if (onRowButton) {
                ASSERT_LE(insideList, 2 * rows->model()->rowCount(rows->rootIndex())) << name << ": Tab stays in " << describe(now);
                continue;
            }
            // Tab may stay only on a page's one control.
            ASSERT_TRUE(now != before || expected == QSet<QWidget*>{now}) << name << ": Tab stays in " << describe(now);
            if (now == first)
                break;
            if (!first)
                first = now;
            reached.insert(now);
            EXPECT_FALSE(bodyAroundControls(now)) << name << ": the page body around the controls is a Tab stop: " << describe(now);
            QApplication::processEvents();
            // The control shows its focus: the ring around it, or a list's ring on its current row.
            if (auto* list = qobject_cast<QAbstractItemView*>(now)) {
                EXPECT_TRUE(!list->model() || list->model()->rowCount(list->rootIndex()) == 0 || list->currentIndex().isValid())
                    << name << ": " << describe(now);
            } else {
                auto* ring = window->findChild<QFocusFrame*>(QStringLiteral("studioFocusRing"));
                ASSERT_NE(ring, nullptr);
                EXPECT_TRUE(ring->isVisible() && ring->widget() == now) << name << ": no ring on " << describe(now);
                EXPECT_EQ(uncut(*ring), ring->rect()) << name << ": the ring is cut on " << describe(now);
            }
            if (++shown == 3 || now == before)
                window->grab().save(out + QStringLiteral("/page-") + rawValue(page) + QStringLiteral(".png"));
            if (now == before)
                break;
        }
        // A control that went away meanwhile (a search's Stop once the search ended) is not missed.
        for (QWidget* missed : (expected & test::tabStops(*window)) - reached)
            ADD_FAILURE() << name << ": Tab never reaches " << describe(missed);
        if (page == WorkspacePage::studio && window->route())
            click(QStringLiteral("route.close"));
    }
}

// A route opened from the keyboard and closed from the keyboard gives the focus back to the control
// that opened it.
TEST_F(WindowTest, ClosingARouteReturnsTheFocusToWhatOpenedIt)
{
    QApplication::setActiveWindow(window.get());
    const auto tabTo = [&](const QString& name) -> QWidget* {
        const auto named = [&name](QWidget* focus) { return focus->objectName() == name && focus->isVisible(); };
        if (::testing::AssertionResult reached = test::tabUntil(window.get(), named, 200); !reached) {
            ADD_FAILURE() << name.toStdString() << ": " << reached.message();
            return nullptr;
        }
        return QApplication::focusWidget();
    };
    QWidget* opener = tabTo(QStringLiteral("quickX.open"));
    ASSERT_NE(opener, nullptr);
    ASSERT_TRUE(test::pressKey(opener, Qt::Key_Space));
    ASSERT_TRUE(window->route().has_value());
    QWidget* close = tabTo(QStringLiteral("route.close"));
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(test::pressKey(close, Qt::Key_Space));
    QApplication::processEvents();
    EXPECT_FALSE(window->route().has_value());
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

TEST_F(WindowTest, ADragLetGoOutsideTheProjectsLeavesNothingBehind)
{
    const QString second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
    const QRect row = projectRow(second);
    QWidget* viewport = projectList()->viewport();
    // The drag is let go nowhere: the offscreen platform's drag ends at once.
    QTest::mousePress(viewport, Qt::LeftButton, {}, row.topLeft() + QPoint(10, 10));
    const QPointF to = row.topLeft() + QPointF(60, 12);
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(viewport, &move);
    QApplication::processEvents();
    EXPECT_FALSE(window->draggedProjectID().has_value());
    // A later drag of the same kind from another window does not reorder these projects.
    const QStringList before = projectOrder();
    QMimeData project;
    project.setData(QLatin1String(projectDragMimeType), second.toUtf8());
    EXPECT_FALSE(sendDrag<QDragEnterEvent>(before[0], project));
    EXPECT_EQ(projectOrder(), before);
}


TEST_F(WindowTest, MoveUpAndDownFromAProjectsMenuEvenWhileRecordsChange)
{
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}});
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Third")}});
    QApplication::processEvents();
    const QStringList before = projectOrder();
    auto choose = [&](const QString& id, const QString& item) {
        QStringList enabled;
        // A record saved while the menu is open (a scheduled post going out) rebuilds the rows under it.
        QTimer::singleShot(0, [&] {
            add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Meanwhile")}, {QStringLiteral("text"), QStringLiteral("Body")},
                                         {QStringLiteral("status"), QStringLiteral("draft")}});
        });
        // The menu is looked for until it shows, however busy the machine is.
        QTimer poll;
        poll.setInterval(5);
        QDeadlineTimer opening(5000);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu && !opening.hasExpired())
                return;
            poll.stop();
            ASSERT_NE(menu, nullptr);
            for (QAction* action : menu->actions()) {
                if (action->isEnabled())
                    enabled << action->text();
            }
            for (QAction* action : menu->actions()) {
                if (action->text() == item)
                    menu->setActiveAction(action);
            }
            ASSERT_TRUE(test::pressKey(menu, Qt::Key_Return));
        });
        poll.start();
        // The menu opens on the row shown.
        const QRect row = projectRow(id);
        Q_EMIT projectList()->customContextMenuRequested(row.center());
        QApplication::processEvents();
        return enabled;
    };
    EXPECT_EQ(choose(before[0], QStringLiteral("Move Down")), QStringList{QStringLiteral("Move Down")});
    EXPECT_EQ(projectOrder(), (QStringList{before[1], before[0], before[2]}));
    EXPECT_EQ(choose(before[2], QStringLiteral("Move Up")), QStringList{QStringLiteral("Move Up")});
    EXPECT_EQ(projectOrder(), (QStringList{before[1], before[2], before[0]}));
    EXPECT_EQ(choose(before[2], QStringLiteral("Move Up")), (QStringList{QStringLiteral("Move Up"), QStringLiteral("Move Down")}));
    EXPECT_EQ(projectOrder(), (QStringList{before[2], before[1], before[0]}));
}

TEST_F(WindowTest, APromptOrAlertJustAnsweredNeverSwallowsTheNextOne)
{
    // Keep editing, then at once another move: the closed prompt is still waiting to be deleted, and
    // the new move must ask again rather than wait for an answer nobody can give.
    window->markDirty(true);
    click(QStringLiteral("page.Research"));
    ASSERT_NE(window->guardDialog(), nullptr);
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.keep"))));
    window->pressPage(WorkspacePage::ideas);
    ASSERT_NE(window->guardDialog(), nullptr);
    EXPECT_TRUE(window->guardDialog()->isVisible());
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard"))));
    QApplication::processEvents();
    EXPECT_EQ(window->page(), WorkspacePage::ideas);
    EXPECT_FALSE(window->hasPendingNavigation());

    // An error that comes right after the last one was dismissed shows in an alert of its own.
    ws->setError(QStringLiteral("First failure."));
    ASSERT_NE(window->errorAlert(), nullptr);
    ASSERT_TRUE(test::clickOn(window->errorAlert()->findChild<QPushButton*>(QStringLiteral("errorAlert.ok"))));
    ws->setError(QStringLiteral("Second failure."));
    ASSERT_NE(window->errorAlert(), nullptr);
    EXPECT_TRUE(window->errorAlert()->isVisible());
    EXPECT_EQ(window->errorAlert()->text(), QStringLiteral("Second failure."));
}

TEST_F(WindowTest, RecordsWrittenByAnotherProcessWhileTheWindowIsBusy)
{
    const QString second = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Second")}}).id();
    const QString third = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Third")}}).id();
    QApplication::processEvents();
    Workspace other(folder.file(QStringLiteral("ws")));
    ASSERT_FALSE(other.startupError().has_value());
    auto elsewhere = [&](auto&& change) {
        other.refreshAfterExternalWrite();
        change();
        ws->refreshAfterExternalWrite();
        QApplication::processEvents();
    };
    auto projectOf = [&](const QString& id) { return *lookup::find(other.records(), QStringLiteral("project"), id); };
    auto named = [](const QString& name) {
        WorkspaceRecord project = WorkspaceRecord::newRecord(QStringLiteral("project"), QString(), QDateTime::currentDateTimeUtc());
        project.setText(QStringLiteral("name"), name);
        return project;
    };

    // A project dragged while another process deletes it, then dropped on a row of the new list.
    window->beginProjectDrag(third);
    elsewhere([&] { other.trashLibraryItem(projectOf(third)); });
    QMimeData mime;
    mime.setData(QLatin1String(projectDragMimeType), third.toUtf8());
    sendDrag<QDragEnterEvent>(second, mime);
    sendDrag<QDropEvent>(second, mime);
    EXPECT_FALSE(window->draggedProjectID().has_value());
    EXPECT_FALSE(projectOrder().contains(third));

    // The unsaved-changes prompt is up for a project row's click while that project goes elsewhere.
    window->markDirty(true);
    clickProject(second);
    ASSERT_NE(window->guardDialog(), nullptr);
    elsewhere([&] { other.save(named(QStringLiteral("Elsewhere"))); });
    elsewhere([&] { other.trashLibraryItem(projectOf(second)); });
    ASSERT_TRUE(test::clickOn(window->guardDialog()->findChild<QPushButton*>(QStringLiteral("unsavedChanges.discard"))));
    QApplication::processEvents();
    EXPECT_EQ(window->page(), WorkspacePage::workspace);

    // An editor route and a notice stay put while the records under them are reloaded.
    click(QStringLiteral("quickX.open"));
    ASSERT_TRUE(window->route().has_value());
    ws->setNotice(QStringLiteral("Saved."));
    elsewhere([&] { other.save(named(QStringLiteral("Elsewhere"))); });
    EXPECT_TRUE(window->route().has_value());
    EXPECT_TRUE(visible(QStringLiteral("notice")));
    click(QStringLiteral("route.close"));
    EXPECT_FALSE(window->route().has_value());
}


TEST_F(WindowTest, TheProjectListKeepsItsPlaceThroughReloads)
{
    for (int i = 0; i < 30; ++i)
        add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Project %1").arg(i)}});
    QApplication::processEvents();
    ProjectListView* list = projectList();
    ASSERT_LT(list->viewport()->height(), 30 * ProjectRowDelegate::rowHeight) << "more projects than fit";
    const QString middle = ws->projects().at(15).id();
    list->scrollTo(list->projects()->index(15), QAbstractItemView::PositionAtCenter);
    clickProject(middle);
    ASSERT_EQ(ws->projectID(), middle);
    const int scrolled = list->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    QSignalSpy resets(list->projects(), &QAbstractItemModel::modelReset);

    auto topProject = [&] { return list->projects()->projectID(list->indexAt(QPoint(1, 1)).row()); };
    const QString top = topProject();

    // A record saved and a setting changed reload the list: it stays where it was.
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("Meanwhile")}, {QStringLiteral("text"), QStringLiteral("Body")}});
    QApplication::processEvents();
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    QApplication::processEvents();
    EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
    // A project added above the rows shown leaves the same rows in sight.
    add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Latest")}});
    QApplication::processEvents();
    list->doItemsLayout();
    EXPECT_EQ(topProject(), top);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(list->selectionModel()->selectedIndexes(),
              QModelIndexList{list->projects()->index(list->projects()->rowOf(middle))});
    EXPECT_TRUE(list->viewport()->rect().contains(ProjectRowDelegate::layout(projectRow(middle), false).face))
        << "the selected row stays in sight";
    EXPECT_TRUE(projectAccessible(middle)->state().selected);
    // Scrolled or not, the list shows whole rows only.
    expectWholeProjectRows(*list);

    // From the keyboard: the list takes focus with Tab, arrows move along it, Return chooses.
    list->setFocus(Qt::TabFocusReason);
    list->setCurrentIndex(list->projects()->index(list->projects()->rowOf(middle)));
    ASSERT_TRUE(test::pressKey(list, Qt::Key_Down));
    const QString next = list->projects()->projectID(list->currentIndex().row());
    EXPECT_EQ(next, ws->projects().at(projectOrder().indexOf(middle) + 1).id());
    ASSERT_TRUE(test::pressKey(list, Qt::Key_Return));
    QApplication::processEvents();
    EXPECT_EQ(ws->projectID(), next);

    // A drag move stays moved while the list reloads under the cursor.
    const QStringList before = projectOrder();
    const QString dragged = before[17];
    const QPoint at = projectRow(before[15]).center();
    ASSERT_TRUE(list->viewport()->rect().contains(at));
    QMimeData mime;
    mime.setData(QLatin1String(projectDragMimeType), dragged.toUtf8());
    window->beginProjectDrag(dragged);
    auto dragOver = [&](auto event) {
        QApplication::sendEvent(list->viewport(), &event);
        QApplication::processEvents();
        return event.isAccepted();
    };
    ASSERT_TRUE(dragOver(QDragEnterEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
    const QStringList moved = projectOrder();
    EXPECT_EQ(moved.indexOf(dragged), 15);
    EXPECT_TRUE(dragOver(QDragMoveEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
    add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("During the drag")}, {QStringLiteral("text"), QStringLiteral("Body")}});
    ws->set(QStringLiteral("theme"), QStringLiteral("warm-paper"));
    QApplication::processEvents();
    EXPECT_TRUE(dragOver(QDragMoveEvent(at + QPoint(0, 1), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
    EXPECT_EQ(projectOrder(), moved);
    EXPECT_EQ(window->draggedProjectID(), dragged);
    EXPECT_EQ(list->projects()->projectID(15), dragged);
    EXPECT_TRUE(dragOver(QDropEvent(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier)));
    EXPECT_FALSE(window->draggedProjectID().has_value());
    EXPECT_EQ(projectOrder(), moved);
    EXPECT_EQ(resets.count(), 0);
}

TEST_F(WindowTest, EveryPageFitsASmallScreenAndNoneResizesTheWindow)
{
    const QSize small(1280, 720);
    const QString pictures = test::outputFolder(QStringLiteral("screen"));
    add(QStringLiteral("draft"), {{QStringLiteral("title"), QStringLiteral("A thread")},
                                  {QStringLiteral("platform"), QStringLiteral("x")},
                                  {QStringLiteral("format"), QStringLiteral("thread")},
                                  {QStringLiteral("content"), QString(QStringLiteral("Opening words") + XThreadText::separator
                                                                          + QStringLiteral("A reply"))}});
    window->menuBar()->addMenu(QStringLiteral("Help"));
    window->resize(small);
    QApplication::processEvents();
    ASSERT_EQ(window->size(), small);
    const auto fits = [&](const std::string& where) {
        // Pages finish laying out on the turns after they are shown.
        QTest::qWait(100);
        EXPECT_EQ(window->size(), small) << where;
        const QSize floor = window->minimumSizeHint().expandedTo(window->minimumSize());
        EXPECT_LE(floor.width(), small.width()) << where;
        EXPECT_LE(floor.height(), small.height()) << where;
    };
    fits("at first");
    for (WorkspacePage page : allWorkspacePages) {
        window->showRoute(PageRoute{page});
        const std::string name = rawValue(page).toStdString();
        fits(name);
        window->grab().save(pictures + QLatin1Char('/') + rawValue(page) + QStringLiteral(".png"));
        window->closeRoute();
    }

    // The inline editor opened from the library's preview, and Back from it.
    window->showRoute(PageRoute{WorkspacePage::library});
    QApplication::processEvents();
    click(QStringLiteral("post.edit"));
    auto* editor = window->findChild<editors::PostInlineEditor*>(QStringLiteral("library.inlineEditor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisibleTo(window.get()));
    fits("editing");
    window->grab().save(pictures + QStringLiteral("/Edit post.png"));
    click(QStringLiteral("postEditor.back"));
    fits("back from editing");
}

// A draft opened in the studio of a 1280 by 720 window shows its post text, below the generation
// controls, title and media, with the keyboard in it, whatever the platform's editor of the words is.
TEST_F(WindowTest, TheStudioShowsThePostTextOfADraftAt720)
{
    const QSize small(1280, 720);
    window->menuBar()->addMenu(QStringLiteral("Help"));
    window->resize(small);
    // With writing available the generation controls stand above the words too.
    ws->set(QStringLiteral("writingConnection"), QStringLiteral("api"));
    const std::vector<std::pair<const char*, QJsonObject>> drafts = {
        {"x", {{QStringLiteral("title"), QStringLiteral("A thread")}, {QStringLiteral("platform"), QStringLiteral("x")},
               {QStringLiteral("format"), QStringLiteral("thread")},
               {QStringLiteral("content"), QString(QStringLiteral("Opening words") + XThreadText::separator + QStringLiteral("A reply"))}}},
        {"linkedin", {{QStringLiteral("title"), QStringLiteral("A LinkedIn post")}, {QStringLiteral("platform"), QStringLiteral("linkedin")},
                      {QStringLiteral("content"), QStringLiteral("Some words")}}},
    };
    const auto shown = [this](const QString& name) -> QWidget* {
        for (QWidget* widget : window->findChildren<QWidget*>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    };
    for (const auto& [platform, fields] : drafts) {
        SCOPED_TRACE(platform);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->open(add(QStringLiteral("draft"), fields));
        QWidget* text = nullptr;
        test::waitUntil([&] {
            text = QApplication::focusWidget();
            QWidget* postText = shown(QStringLiteral("draft.postText"));
            return text && postText && postText->isAncestorOf(text);
        });
        QTest::qWait(100);
        window->grab().save(test::outputFolder(QStringLiteral("screen")) + QStringLiteral("/Writing studio, ") + QLatin1String(platform)
                            + QStringLiteral(" draft.png"));
        ASSERT_NE(text, nullptr);
        QWidget* postText = shown(QStringLiteral("draft.postText"));
        ASSERT_NE(postText, nullptr);
        ASSERT_TRUE(postText->isAncestorOf(text)) << "the keyboard is in the post text: "
                                                  << (text ? text->metaObject()->className() : "none");
        ASSERT_TRUE(text->isVisible());
        EXPECT_EQ(window->size(), small);
        // The field's first lines lie inside the window and inside the scrolled part of the page.
        const QRect field(text->mapTo(window.get(), QPoint(0, 0)), QSize(text->width(), qMin(text->height(), 80)));
        EXPECT_TRUE(window->rect().contains(field)) << field.y() << " in " << window->height();
        // The page's own scroll view: the nearest one around the post text.
        QScrollArea* scroll = nullptr;
        for (QWidget* up = postText; up && !scroll; up = up->parentWidget())
            scroll = qobject_cast<QScrollArea*>(up);
        ASSERT_NE(scroll, nullptr);
        const QRect seen(scroll->viewport()->mapTo(window.get(), QPoint(0, 0)), scroll->viewport()->size());
        EXPECT_TRUE(seen.contains(field)) << field.y() << " in " << seen.y() << "+" << seen.height();
    }
}

TEST(WindowSize, TheFirstWindowFitsTheAvailableAreaOfItsScreen)
{
    const QRect available(0, 30, 1280, 770);
    struct Case {
        QSize wanted;
        QSize minimum;
        QMargins frame;
        QRect expected;
    };
    const std::vector<Case> cases = {
        // Room enough: the wanted size, centred.
        {{1000, 600}, {870, 700}, {}, {140, 65, 1000, 700}},
        // Taller than the screen: as tall as the area, less the frame.
        {{1180, 890}, {870, 720}, {4, 28, 4, 4}, {50, 58, 1180, 738}},
        // Smaller than the minimum: the minimum stays.
        {{1180, 890}, {1300, 780}, {}, {0, 30, 1300, 780}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fittedWindowGeometry(c.wanted, c.minimum, available, c.frame), c.expected) << c.wanted.height();

    // A 1440 by 900 desktop with a top bar, before the window manager has framed the window: room
    // is kept for its title bar, whose top lies inside the area.
    const QRect desktop(0, 27, 1440, 873);
    const QMargins unframed = expectedFrameMargins(QMargins(), QStringLiteral("xcb"));
    const QRect placed = fittedWindowGeometry(QSize(1180, 880), QSize(870, 720), desktop, unframed);
    EXPECT_GE(placed.top() - unframed.top(), desktop.top()) << "the title bar is on screen";
    EXPECT_LE(placed.bottom(), desktop.bottom());
    EXPECT_EQ(expectedFrameMargins(QMargins(2, 30, 2, 2), QStringLiteral("xcb")), QMargins(2, 30, 2, 2));

    // On a 1280 by 800 screen the first window opens inside it, its sidebar's last row in sight.
    QScreen* laptop = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->size() == QSize(1280, 800))
            laptop = screen;
    }
    if (!laptop)
        GTEST_SKIP() << "the offscreen screens of the test fixture are not in use";
    test::TempFolder folder;
    Workspace ws(folder.file(QStringLiteral("ws")));
    const std::unique_ptr<AppServices> laptopServices = test::fakeServices();
    WorkspaceWindow window(ws, *laptopServices);
    window.menuBar()->addMenu(QStringLiteral("Help"));
    // Placed on that screen, low enough that the window's first size would reach past its foot.
    window.move(laptop->geometry().topLeft() + QPoint(40, 60));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(laptop->availableGeometry().contains(window.frameGeometry()))
        << window.frameGeometry().y() << " " << window.frameGeometry().height();
    EXPECT_GE(window.centralWidget()->height(), 660);
    auto* sidebar = window.findChild<QScrollArea*>(QStringLiteral("sidebar"));
    QWidget* settings = window.findChild<QWidget*>(QStringLiteral("page.Settings"));
    const QRect shown(settings->mapTo(sidebar->viewport(), QPoint()), settings->size());
    EXPECT_TRUE(sidebar->viewport()->rect().contains(shown));
    // The project list shows whole rows only.
    auto* list = window.findChild<ProjectListView*>(QStringLiteral("projectList"));
    expectWholeProjectRows(*list);
    window.grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/screen-1280x800.png"));
}

TEST_F(WindowTest, TheToolbarKeepsItsHeightAndRulesTakeThePalette)
{
    QWidget* toolbar = find(QStringLiteral("toolbar"));
    const int height = toolbar->height();
    click(QStringLiteral("quickX.open"));
    EXPECT_EQ(toolbar->height(), height) << "an editor route hides controls, not height";
    click(QStringLiteral("route.close"));
    for (const QString& theme : {QStringLiteral("warm-paper"), QStringLiteral("graphite"), QStringLiteral("native-light"),
                                 QStringLiteral("system")}) {
        ws->set(QStringLiteral("theme"), theme);
        QApplication::processEvents();
        const StudioPalette palette = window->studioPalette();
        const QImage bar = toolbar->grab().toImage();
        EXPECT_EQ(bar.pixelColor(bar.width() / 2, bar.height() - 1).rgb(), palette.rule().rgb()) << theme.toStdString();
        EXPECT_EQ(bar.pixelColor(bar.width() / 2, 0).rgb(), palette.canvas().rgb()) << theme.toStdString();
        const QImage rule = find(QStringLiteral("workspaceBar.rule"))->grab().toImage();
        EXPECT_EQ(rule.pixelColor(rule.width() / 2, 0).rgb(), palette.rule().rgb()) << theme.toStdString();
        window->grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/rules-") + theme + QStringLiteral(".png"));
    }
}

TEST_F(WindowTest, AskQuillmereSaysHowToMakeTheOnDeviceModelAvailable)
{
    // The test's services send the local model server's address to a closed port: none answers,
    // so the panel says in one sentence how to make a model available.
    click(QStringLiteral("assistant.open"));
    ASSERT_TRUE(visible(QStringLiteral("assistant")));
    auto* reason = find<QLabel>(QStringLiteral("assistant.unavailable"));
    ASSERT_NE(reason, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return reason->isVisibleTo(window.get()); }, 10000));
    EXPECT_EQ(reason->text(), providers::OllamaModel::noServerSentence());
    EXPECT_EQ(reason->textFormat(), Qt::PlainText);
    window->grab().save(test::outputFolder(QStringLiteral("window")) + QStringLiteral("/assistant.png"));
}

TEST_F(WindowTest, TheWindowCatchesUpOnceAfterTheWriteCommits)
{
    QApplication::processEvents();
    const int before = window->workspaceRefreshes();
    std::vector<int> seenDuringWrite;
    QObject::connect(ws.get(), &Workspace::recordsChanged, window.get(),
                     [&] { seenDuringWrite.push_back(window->workspaceRefreshes()); });
    QSignalSpy records(ws.get(), &Workspace::recordsChanged);
    QSignalSpy settings(ws.get(), &Workspace::settingsChanged);
    QSignalSpy projects(ws.get(), &Workspace::projectIDChanged);
    QString created;
    ws->withChanges([&] {
        add(QStringLiteral("idea"), {{QStringLiteral("topic"), QStringLiteral("One")}, {QStringLiteral("text"), QStringLiteral("Body")}, {QStringLiteral("status"), QStringLiteral("draft")}});
        created = add(QStringLiteral("project"), {{QStringLiteral("name"), QStringLiteral("Spring")}}).id();
    });
    ws->set(QStringLiteral("theme"), QStringLiteral("graphite"));
    ws->selectProject(created);
    EXPECT_GE(records.count() + settings.count() + projects.count(), 3) << "several signals";
    EXPECT_EQ(window->workspaceRefreshes(), before) << "nothing while the write is under way";
    for (int seen : seenDuringWrite)
        EXPECT_EQ(seen, before);
    QApplication::processEvents();
    EXPECT_EQ(window->workspaceRefreshes(), before + 1);
    // What changed shows: the new project's row, selected, its crumb, and the theme.
    EXPECT_GE(projectList()->projects()->rowOf(created), 0);
    EXPECT_EQ(projectList()->projects()->selectedID(), created);
    EXPECT_EQ(crumb(QStringLiteral("crumb.workspace")), QStringLiteral("Spring"));
    EXPECT_EQ(window->theme(), StudioTheme::graphite);
    QApplication::processEvents();
    EXPECT_EQ(window->workspaceRefreshes(), before + 1) << "and nothing more";
}


} // namespace
} // namespace quillmere
