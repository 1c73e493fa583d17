// Lays a parent's children out the way the form describes them: aligned to
// the bottom or the client area, or anchored to edges of the parent. Children
// keep their anchored edges at the same distance from the parent's edges when
// the parent is resized.
#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

class TFormLayout : public QObject {
public:
    enum Align { alNone, alClient, alMostBottom };

    TFormLayout(QWidget *parent, QSize design) : QObject(parent), FDesign(design) {
        parent->installEventFilter(this);
    }
    void add(QWidget *child, Qt::Edges anchors, Align align = alNone) {
        FEntries.append({child, child->geometry(), anchors, align});
    }
    void apply() {
        auto *parent = static_cast<QWidget *>(this->parent());
        const int dw = parent->width() - FDesign.width();
        const int dh = parent->height() - FDesign.height();
        for (const Entry &e : FEntries) {
            if (!e.widget)
                continue;
            QRect r = e.design;
            if (e.align == alMostBottom) {
                const int height = e.widget->height();
                r = QRect(0, parent->height() - height, parent->width(), height);
            } else if (e.align == alClient) {
                r = QRect(0, 0, parent->width(), parent->height() - BottomHeight());
            } else {
                // Autosized or later resized children keep their own size
                // along an edge they are not stretched by.
                r.setSize(e.widget->size());
                if (e.anchors & Qt::RightEdge) {
                    if (e.anchors & Qt::LeftEdge)
                        r.setWidth(e.design.width() + dw);
                    else
                        r.moveLeft(r.left() + dw);
                }
                if (e.anchors & Qt::BottomEdge) {
                    if (e.anchors & Qt::TopEdge)
                        r.setHeight(e.design.height() + dh);
                    else
                        r.moveTop(r.top() + dh);
                }
            }
            e.widget->setGeometry(r);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            apply();
        return false;
    }

private:
    // What the bottom-aligned children take; the client-aligned ones get the rest.
    int BottomHeight() const {
        int height = 0;
        for (const Entry &e : FEntries)
            if (e.widget && e.align == alMostBottom)
                height += e.widget->height();
        return height;
    }
    struct Entry {
        QPointer<QWidget> widget;
        QRect design;
        Qt::Edges anchors;
        Align align;
    };
    QSize FDesign;
    QList<Entry> FEntries;
};
