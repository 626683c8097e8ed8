#pragma once
// The windows of the program, each in a state a user meets: built, shown,
// given time to paint, saved as <folder>/<name>.png and closed again.
#include <QString>
#include <QStringList>

struct TScene {
    QString Name;                        // file name without ".png"
    QString Description;                 // what the picture shows
    // Shows the window and saves the picture; false when it cannot be saved.
    bool (*Shoot)(const QString &path);
};

// Every scene, in the order the pictures are listed.
const QList<TScene> &Scenes();
