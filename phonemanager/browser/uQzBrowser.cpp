#include "uQzBrowser.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace phonemanager {

namespace {

bool IsBlockedShortcut(const QEvent* Event) {
  if (Event->type() != QEvent::ShortcutOverride && Event->type() != QEvent::KeyPress) return false;
  const auto* Key = static_cast<const QKeyEvent*>(Event);
  if ((Key->modifiers() & Qt::ControlModifier) == 0) return false;
  switch (Key->key()) {
    case Qt::Key_A:
    case Qt::Key_F:
    case Qt::Key_N:
    case Qt::Key_O:
    case Qt::Key_P:
      return true;
    default:
      return false;
  }
}

}  // namespace

TQzBrowser::TQzBrowser(QWidget* Parent) : QWidget(Parent) {
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  setAcceptDrops(false);
  setContextMenuPolicy(Qt::NoContextMenu);
}

TQzBrowser::~TQzBrowser() = default;

void TQzBrowser::SetSilent(bool Silent) {
  m_Silent = Silent;
  if (m_Page) m_Page->SetSilent(Silent);
}

void TQzBrowser::SetDialogsDisabled(bool Disabled) {
  m_DialogsDisabled = Disabled;
  if (m_Page) m_Page->SetDialogsDisabled(Disabled);
}

void TQzBrowser::SetTextSelectionDisabled(bool Disabled) {
  m_TextSelectionDisabled = Disabled;
  if (m_Page) m_Page->SetTextSelectionDisabled(Disabled);
}

void TQzBrowser::SetStoreOrigins(const QStringList& Origins) {
  m_Origins = Origins;
  if (m_Page) m_Page->SetStoreOrigins(Origins);
}

void TQzBrowser::SetOnGetExternal(TQzWebPage::TGetExternal OnGetExternal) {
  m_OnGetExternal = std::move(OnGetExternal);
  if (m_Page) m_Page->SetOnGetExternal(m_OnGetExternal);
}

void TQzBrowser::MakeView() {
  m_View = new QWebEngineView(this);
  m_Page = new TQzWebPage(m_View);
  m_Page->SetSilent(m_Silent);
  m_Page->SetDialogsDisabled(m_DialogsDisabled);
  m_Page->SetTextSelectionDisabled(m_TextSelectionDisabled);
  m_Page->SetStoreOrigins(m_Origins);
  m_Page->SetOnGetExternal(m_OnGetExternal);
  m_Page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
  m_View->setPage(m_Page);
  m_View->setContextMenuPolicy(Qt::NoContextMenu);
  m_View->setAcceptDrops(false);
  // Key events go to a child the engine makes later; every child is watched as it comes.
  m_View->installEventFilter(this);
  for (QObject* Child : m_View->children())
    if (Child->isWidgetType()) Child->installEventFilter(this);
  layout()->addWidget(m_View);
}

void TQzBrowser::Load(const QWebEngineHttpRequest& Request) {
  if (!m_View) MakeView();
  m_View->load(Request);
}

bool TQzBrowser::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::ChildAdded) {
    QObject* Child = static_cast<QChildEvent*>(Event)->child();
    if (Child->isWidgetType()) {
      Child->installEventFilter(this);
      static_cast<QWidget*>(Child)->setAcceptDrops(false);
    }
  }
  if (IsBlockedShortcut(Event)) {
    Event->accept();
    return true;
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace phonemanager
