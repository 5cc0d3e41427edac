#include "screens/applications/widgets/ApplicationDetail.h"

#include "ui/widgets/DesignFont.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarnwell {

namespace {

QVBoxLayout* addSection(QVBoxLayout* stack, int spacing, const QString& title,
                        std::optional<int> count = std::nullopt) {
    QVBoxLayout* section = addInspectorStack(stack, spacing);
    section->addWidget(new InspectorSectionHeader(title, count));
    return section;
}

QWidget* modelLine(const DetectedModel& model) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(model.isLoaded ? new StatusDot(7, &Palette::okDot) : new StatusDot(7, &Palette::text3, 0.4), 0,
                   Qt::AlignVCenter);
    auto* name = new LineText(model.name, designFont(12.5), &Palette::text, Qt::ElideMiddle);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(name, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addWidget(new PaletteLabel(model.isLoaded ? QStringLiteral("Loaded") : QStringLiteral("On disk"),
                                    designFont(11), &Palette::text3),
                   0, Qt::AlignVCenter);
    return line;
}

} // namespace

ApplicationDetail::ApplicationDetail(QWidget* parent)
    : InspectorPane(QStringLiteral("Select an app"), QStringLiteral("Its models, folder, and runtime appear here."),
                    parent) {
    showEmptyState();
}

void ApplicationDetail::setRow(const std::optional<ApplicationRow>& row) {
    if (row == row_)
        return;
    row_ = row;
    if (row_)
        showView(buildDetailView(*row_));
    else
        showEmptyState();
}

QStringList ApplicationDetail::sectionTitles() const {
    QStringList titles;
    if (const QWidget* view = shownView()) {
        for (const InspectorSectionHeader* header : view->findChildren<InspectorSectionHeader*>())
            titles.append(header->title());
    }
    return titles;
}

QWidget* ApplicationDetail::buildDetailView(const ApplicationRow& row) {
    const DetectedApp& app = row.app;
    auto* view = new QWidget;
    QVBoxLayout* stack = makeInspectorColumn(view);

    QVBoxLayout* header = addInspectorStack(stack, 6);
    header->addWidget(makeInspectorTitle(app.name));
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(8);
    const ApplicationStatusLook look = applicationStatusLook(row.status);
    statusLine->addWidget(new StatusDot(8, look.dot, look.dotOpacity), 0, Qt::AlignVCenter);
    statusLine->addWidget(new PaletteLabel(look.label, designFont(12), &Palette::text2), 1, Qt::AlignVCenter);
    header->addLayout(statusLine);

    if (app.isProxy) {
        stack->addWidget(new InspectorNoteCard(QStringLiteral("arrow.triangle.branch"),
                                               QStringLiteral("Proxies another runtime rather than hosting its own.")));
    }

    if (!app.runtimeKinds.isEmpty()) {
        addSection(stack, 6, QStringLiteral("Runtime"))
            ->addWidget(new PaletteLabel(applicationRuntimesText(app.runtimeKinds), designFont(13, QFont::Medium),
                                         &Palette::text, true));
    }

    QVBoxLayout* models = addSection(stack, 8, QStringLiteral("Models"), row.modelsOnDisk);
    if (row.models.isEmpty()) {
        auto* none = new PaletteLabel(QStringLiteral("No models associated with this app yet."), designFont(12),
                                      &Palette::text3, true);
        // A wrapping label may be given more height than its one line needs: the line keeps to the top.
        none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        models->addWidget(none);
    }
    for (const DetectedModel& model : row.models)
        models->addWidget(modelLine(model));

    if (const std::optional<QString> folder = applicationModelFolder(row.models))
        addSection(stack, 6, QStringLiteral("Model folder"))->addWidget(new InspectorPathText(*folder, true));

    if (app.installURL)
        addSection(stack, 6, QStringLiteral("Installed at"))->addWidget(new InspectorPathText(*app.installURL, true));

    stack->addStretch(1);
    return view;
}

} // namespace tarnwell
