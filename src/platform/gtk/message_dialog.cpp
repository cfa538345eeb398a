#include "platform/gtk/message_dialog.h"

#include <gtk/gtk.h>

#include <thread>

#include "platform/gtk/main_thread.h"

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

void add_buttons(GtkDialog* dialog, DialogButtons buttons) {
  switch (buttons) {
    case DialogButtons::Ok:
      gtk_dialog_add_button(dialog, "OK", GTK_RESPONSE_OK);
      break;
    case DialogButtons::OkCancel:
      gtk_dialog_add_button(dialog, "Cancel", GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(dialog, "OK", GTK_RESPONSE_OK);
      break;
    case DialogButtons::YesNo:
      gtk_dialog_add_button(dialog, "No", GTK_RESPONSE_NO);
      gtk_dialog_add_button(dialog, "Yes", GTK_RESPONSE_YES);
      break;
  }
}

// A dialog closed without a button counts as the negative answer of its buttons.
DialogAnswer answer_of(gint response, DialogButtons buttons) {
  switch (response) {
    case GTK_RESPONSE_OK:
      return DialogAnswer::Ok;
    case GTK_RESPONSE_YES:
      return DialogAnswer::Yes;
    case GTK_RESPONSE_NO:
      return DialogAnswer::No;
    default:
      break;
  }
  if (buttons == DialogButtons::YesNo) return DialogAnswer::No;
  return buttons == DialogButtons::Ok ? DialogAnswer::Ok : DialogAnswer::Cancel;
}

struct PendingDialog {
  DialogButtons buttons;
  std::function<void(DialogAnswer)> on_answer;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  const DialogAnswer answer = answer_of(response, pending->buttons);
  auto handler = std::move(pending->on_answer);
  delete pending;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (handler) std::thread([handler = std::move(handler), answer] { handler(answer); }).detach();
}

}  // namespace

void show_message_dialog(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer) {
  post_to_main([spec = std::move(spec), on_answer = std::move(on_answer)]() mutable {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT,
                                               message_type(spec.kind), GTK_BUTTONS_NONE, "%s",
                                               spec.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), spec.title.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
    add_buttons(GTK_DIALOG(dialog), spec.buttons);
    auto* pending = new PendingDialog{spec.buttons, std::move(on_answer)};
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    gtk_widget_show_all(dialog);
  });
}

void show_about_dialog(const std::string& name, const std::string& version) {
  GtkWidget* about = gtk_about_dialog_new();
  GtkAboutDialog* dialog = GTK_ABOUT_DIALOG(about);
  gtk_about_dialog_set_program_name(dialog, name.c_str());
  gtk_about_dialog_set_version(dialog, version.c_str());
  gtk_about_dialog_set_logo_icon_name(dialog, name.c_str());
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(about);
}

}  // namespace velmora::gtk
