/*
 * Builds a column or a row of creation buttons and passes each click on as a signal of the widget,
 * leaving the action to whoever connects.
 */
#include "app/ui/CreationActions.h"

#include "design/controls/StudioButton.h"
#include "design/controls/StudioNewIdeaButton.h"
#include "design/theme/StudioImage.h"

#include <QBoxLayout>

namespace quillmere {

CreationActions::CreationActions(bool fillsWidth, QWidget* parent)
    : QWidget(parent)
{
    // The two layout classes are siblings, so one branch is cast to their shared base to give the
    // conditional a single type.
    auto* layout = fillsWidth ? static_cast<QBoxLayout*>(new QVBoxLayout(this)) : new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(fillsWidth ? 8 : 10);
    // "idea.new", labelled "Draft a new idea" for accessibility.
    auto* idea = new StudioNewIdeaButton;
    idea->setFillsWidth(fillsWidth);
    connect(idea, &QPushButton::clicked, this, &CreationActions::newIdea);
    // The buttons are created without a parent; adding them to the installed layout makes this
    // widget their owner.
    layout->addWidget(idea);
    auto* quickX = new StudioButton(QStringLiteral("Quick X post"));
    quickX->setImage(StudioImage::mark(QStringLiteral("x")));
    quickX->setObjectName(QStringLiteral("quickX.open"));
    quickX->setFillsWidth(fillsWidth);
    connect(quickX, &QPushButton::clicked, this, &CreationActions::quickX);
    layout->addWidget(quickX);
    // The row form has no reply button, so it never emits reply.
    if (fillsWidth) {
        auto* reply = new StudioButton(QStringLiteral("Reply to a post"), QStringLiteral("arrowshape.turn.up.left"));
        reply->setObjectName(QStringLiteral("reply.new"));
        reply->setFillsWidth(true);
        connect(reply, &QPushButton::clicked, this, &CreationActions::reply);
        layout->addWidget(reply);
    }
}

} // namespace quillmere
