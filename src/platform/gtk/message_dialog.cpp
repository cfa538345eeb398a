#include "platform/gtk/message_dialog.h"

#include <gtk/gtk.h>

#include "support/detached_thread.h"

namespace velmora::gtk {
namespace {

GtkMessageType message_type(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning:
      return GTK_MESSAGE_WARNING;
    case DialogKind::Error:
      return GTK_MESSAGE_ERROR;
    case DialogKind::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

const char* icon_name(DialogKind kind) {
  switch (kind) {
    case DialogKind::Warning:
      return "dialog-warning";
    case DialogKind::Error:
      return "dialog-error";
    case DialogKind::Info:
      break;
  }
  return "dialog-information";
}

// GTK 3 message dialogs show no image of their kind: an icon before the texts tells
// information from a warning at a glance, on every desktop.
void add_kind_icon(GtkWidget* dialog, DialogKind kind) {
  GtkWidget* texts = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GtkWidget* row = gtk_widget_get_parent(texts);
  if (!GTK_IS_BOX(row)) return;
  GtkWidget* icon = gtk_image_new_from_icon_name(icon_name(kind), GTK_ICON_SIZE_DIALOG);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);
  gtk_widget_set_name(icon, "dialog-kind-icon");
  gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(row), icon, 0);
}

struct PendingDialog {
  std::string confirm_label;
  std::string cancel_label;
  DialogAnswerHandler on_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  // The handler is taken before the dialog goes, which frees `pending` with it.
  auto* pending = static_cast<PendingDialog*>(data);
  DialogAnswerHandler handler = std::move(pending->on_answer);
  DialogAnswer answer;
  if (response == GTK_RESPONSE_OK) {
    answer = {DialogAnswerKind::Confirmed, pending->confirm_label};
  } else if (response == GTK_RESPONSE_CANCEL) {
    answer = {DialogAnswerKind::Cancelled, pending->cancel_label};
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (handler) {
    // Nothing may throw back into GTK: when no thread can be started the answer is dropped,
    // as it is when the event loop has ended.
    (void)start_detached_thread([handler = std::move(handler), answer] { handler(answer); });
  }
}

}  // namespace

void present_message_dialog(const MessageDialog& spec, DialogAnswerHandler on_answer) {
  // The title is the primary text and the message the secondary one: a window title alone goes
  // unseen where the window manager draws none.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags{}, message_type(spec.kind),
                                             GTK_BUTTONS_NONE, "%s", spec.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", spec.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
  add_kind_icon(dialog, spec.kind);
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  auto* pending = new PendingDialog{spec.confirm_label, spec.cancel_label, std::move(on_answer)};
  if (pending->confirm_label.empty()) {
    pending->confirm_label = "OK";
    gtk_dialog_add_button(GTK_DIALOG(dialog), "OK", GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), pending->cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), pending->confirm_label.c_str(), GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The dialog owns `pending`: freed when it is destroyed, answered or not.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_response), pending,
      [](gpointer data, GClosure*) { delete static_cast<PendingDialog*>(data); }, GConnectFlags{});
  gtk_widget_show_all(dialog);
}

void present_about_dialog(const std::string& name, const std::string& version) {
  // One About dialog: a second choice brings the open one to the front.
  static GtkWidget* open = nullptr;
  if (open != nullptr) {
    gtk_window_present(GTK_WINDOW(open));
    return;
  }
  GtkWidget* about = gtk_about_dialog_new();
  open = about;
  g_signal_connect(about, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { open = nullptr; }),
                   nullptr);
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
  gtk_about_dialog_set_program_name(dialog, name.c_str());
  gtk_about_dialog_set_version(dialog, version.c_str());
  // No logo of its own: the dialog shows the default window icon, the compiled-in one.
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  // Not show_all: that would also show the dialog's Credits and License pages, which stay
  // empty without authors or a licence.
  gtk_window_present(GTK_WINDOW(about));
}

}  // namespace velmora::gtk
