#pragma once
// The pages of the property dialogs that grant the edited users or groups
// access to vault objects other than folders: search cards (page 7), bills
// of materials (page 8: "Activate computed BOM" and "See computed BOM" per
// column set that computes one), tasks (page 10) and file templates
// (page 11). Each page lists the vault's objects with one check per right
// showing whether all, some or none of the edited items hold it; the OK
// transfer writes every right that is not left mixed into each item's
// record. The templates page reads its list the first time it is shown.

#include <QMap>
#include <QWidget>

#include <functional>

class BOMRightsRow;
class ItemPropModel;
class QLabel;
class RightsRow;
class SpUmUserGroup;
class VListCtrl;

class ObjectRightsPages
{
public:
    // Builds the four page windows as hidden children of the dialog.
    ObjectRightsPages(ItemPropModel &model, QWidget *dialog);
    ~ObjectRightsPages();
    ObjectRightsPages(const ObjectRightsPages &) = delete;
    ObjectRightsPages &operator=(const ObjectRightsPages &) = delete;

    // The window of page 7, 8, 10 or 11; null for any other id.
    QWidget *pageFor(int pageId) const;
    // Fills the search card, bill-of-materials and task pages (with a
    // vault), in this order.
    void mvInitPages();
    // Fills the templates page once; later calls do nothing.
    void mvLoadTemplatesPage();
    bool mbTemplatesLoaded() const { return m_templatesLoaded; }
    // A page is shown: the templates page loads on its first showing.
    void mvOnPageShown(int pageId);
    // Writes the rights that are not mixed into every edited item's record:
    // search cards, templates, bills of materials, tasks.
    void mvSave();
    void mvRemovePopUpDialogs();

    // Called after the template rows are counted and before they are listed
    // (the user dialog adds the rights that reach a single user through a
    // group).
    void mvSetTemplatesLoadedHook(std::function<void()> hook) { m_templatesHook = std::move(hook); }

    // Marks the rights the single edited user receives through the given
    // groups (those it is a member of at the vault root): a listed object
    // gets the groups mark and the granting groups' names; an object the
    // user holds only through a group gets a row of its own, unchecked. The
    // list is refilled (unsorted) when any group held a right of the kind;
    // the templates list only when `refill` is set (the loader lists it
    // itself).
    void mvMarkInheritedSearchCards(const QList<SpUmUserGroup *> &groups);
    void mvMarkInheritedTasks(const QList<SpUmUserGroup *> &groups);
    void mvMarkInheritedTemplates(const QList<SpUmUserGroup *> &groups, bool refill);
    void mvMarkInheritedBOMRights(const QList<SpUmUserGroup *> &groups);

    VListCtrl *searchCardList() const { return m_cardList; }
    VListCtrl *bomList() const { return m_bomList; }
    VListCtrl *taskList() const { return m_taskList; }
    VListCtrl *templateList() const { return m_templateList; }
    // The rows by object id (one reference each).
    QMap<long, RightsRow *> &searchCardRows() { return m_cards; }
    QMap<long, BOMRightsRow *> &bomRows() { return m_boms; }
    QMap<long, RightsRow *> &taskRows() { return m_tasks; }
    QMap<long, RightsRow *> &templateRows() { return m_templates; }

    // Lists every row of a map with a non-zero id, unsorted (the user
    // dialog refills the lists after marking rights received through
    // groups).
    static void svRefill(VListCtrl *list, const QMap<long, RightsRow *> &rows);
    static void svRefill(VListCtrl *list, const QMap<long, BOMRightsRow *> &rows);

private:
    QWidget *newPage(QWidget *dialog, int listId, VListCtrl *&list, QList<QLabel *> labels);
    // The list of rows with their states from the per-id counts.
    void showRows(VListCtrl *list, QMap<long, RightsRow *> &rows, const QMap<long, int> &counts);

    ItemPropModel &m_model;
    QWidget *m_cardPage = nullptr; // child windows of the dialog
    QWidget *m_bomPage = nullptr;
    QWidget *m_taskPage = nullptr;
    QWidget *m_templatePage = nullptr;
    VListCtrl *m_cardList = nullptr;
    VListCtrl *m_bomList = nullptr;
    VListCtrl *m_taskList = nullptr;
    VListCtrl *m_templateList = nullptr;
    QLabel *m_templateName = nullptr;
    QLabel *m_templateAccess = nullptr;
    QMap<long, RightsRow *> m_cards;
    QMap<long, BOMRightsRow *> m_boms;
    QMap<long, RightsRow *> m_tasks;
    QMap<long, RightsRow *> m_templates;
    bool m_templatesLoaded = false;
    std::function<void()> m_templatesHook;
};
