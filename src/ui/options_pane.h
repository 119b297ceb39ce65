#pragma once

#include "options/reading_options.h"

#include <QFrame>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace kestrix::ui {

// The options pane: the page font and size, light or dark, the marking of search terms, the
// bookmark mode, the monthly update check and the reopening of the tabs' pages. It only shows the
// options and reports the user's changes; the main window stores them and renders the page anew.
class OptionsPane : public QFrame
{
    Q_OBJECT
public:
    explicit OptionsPane(QWidget *parent = nullptr);

    // Shows the options without reporting them as changes. A font the system lacks shows as
    // the face the pages are drawn in instead (the system's sans-serif), with a tool tip that
    // says so; the stored name stays until the reader chooses another. The font box lists the
    // system's fonts from the pane's first showing on.
    void setOptions(const ReadingOptions &options, bool monthlyUpdateCheck);
    ReadingOptions readingOptions() const;
    bool monthlyUpdateCheck() const;
    // Shows the appearance chosen, without reporting it as a change.
    void setAppearance(Appearance appearance);
    Appearance appearance() const;

    // Takes the colours of the window's palette: pale blue in a light window, slate in a dark
    // one.
    void followPalette();

    // Hides the pane when it is shown; otherwise centres it in its parent and shows it above
    // everything else.
    void toggle();
    // Places the pane in the middle of its parent.
    void centre();

    QComboBox *fontBox() const { return m_font; }
    QComboBox *sizeBox() const { return m_size; }
    QComboBox *appearanceBox() const { return m_appearance; }
    QCheckBox *highlightBox() const { return m_highlight; }
    QCheckBox *bookmarkBox() const { return m_bookmark; }
    QCheckBox *defineTermsBox() const { return m_defineTerms; }
    QCheckBox *monthlyBox() const { return m_monthly; }
    QCheckBox *reopenTabsBox() const { return m_reopenTabs; }
    QLabel *checkNowLabel() const { return m_checkNow; }
    QPushButton *okButton() const { return m_ok; }
    QLabel *previewLabel() const { return m_preview; }

    // The family that shows for a stored font name: itself when the system has it.
    static QString shownFamily(const QString &family);

signals:
    // The user chose a font or a size.
    void fontChosen();
    // The user chose "Follow the system", "Light" or "Dark".
    void appearanceChosen(kestrix::Appearance appearance);
    void highlightClicked(bool ticked);
    void bookmarkClicked(bool ticked);
    void defineTermsClicked(bool ticked);
    void monthlyCheckClicked(bool ticked);
    void reopenTabsClicked(bool ticked);
    void checkForUpdatesNow();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void listFamilies();
    // The preview line in the chosen face and size.
    void showPreview();
    // Makes the family the box's choice, listing it first when the box lacks it.
    void chooseFont(const QString &family);
    bool isDark() const;

    QComboBox *m_font;
    QComboBox *m_size;
    QComboBox *m_appearance;
    QCheckBox *m_highlight;
    QCheckBox *m_bookmark;
    QCheckBox *m_defineTerms;
    QCheckBox *m_monthly;
    QCheckBox *m_reopenTabs;
    QLabel *m_checkNow;
    QPushButton *m_ok;
    QLabel *m_preview;
    bool m_familiesListed = false;
    bool m_drawnDark = false;
    bool m_coloured = false;
};

} // namespace kestrix::ui
