#pragma once

#include <QWidget>

// The version banner along the bottom edge: a disabled button face shaded from silver at the
// top to gray at the bottom, with the version text in the middle. It takes no input.
class GradientBanner : public QWidget
{
    Q_OBJECT
public:
    explicit GradientBanner(const QString &text, QWidget *parent = nullptr);

    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};
