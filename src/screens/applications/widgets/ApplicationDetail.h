#pragma once

#include "screens/applications/ApplicationRows.h"
#include "screens/kit/widgets/InspectorPieces.h"

#include <optional>

namespace tarnwell {

// The detail pane at the right of the Applications screen: the selected application's name and status,
// a note when it proxies another runtime, its runtimes, its models with their state, the folder that
// holds them and where the application is installed; a short empty state while nothing is selected.
// It only shows: the name and the paths can be selected to copy, and nothing in it acts.
class ApplicationDetail : public InspectorPane {
    Q_OBJECT

public:
    explicit ApplicationDetail(QWidget* parent = nullptr);

    // Rebuilds the view only when the row changed.
    void setRow(const std::optional<ApplicationRow>& row);
    const std::optional<ApplicationRow>& row() const { return row_; }

    // The scrolling content of the application view; null in the empty state.
    QWidget* detailView() const { return shownView(); }
    // Section titles of the shown application, top to bottom (the header has none); empty while the
    // empty state shows.
    QStringList sectionTitles() const;

private:
    static QWidget* buildDetailView(const ApplicationRow& row);

    std::optional<ApplicationRow> row_;
};

} // namespace tarnwell
