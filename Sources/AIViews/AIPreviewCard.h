#pragma once
#include <QImage>
#include <QWidget>
#include <optional>

class QLabel;

// A titled picture of the design: the image fitted into a white rounded frame 135 points
// high, or the "photo" symbol when there is none.
class AIPreviewCard : public QWidget {
public:
    explicit AIPreviewCard(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    void setImage(const std::optional<QImage>& image);
    bool hasImage() const { return m_image.has_value(); }

private:
    class Picture;
    QLabel* m_title;
    Picture* m_picture;
    std::optional<QImage> m_image;
};
