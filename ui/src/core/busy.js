// A form's button while its request runs.

// Runs `work` with the button `buttonId` disabled and showing `busyText`;
// `idleText` comes back however the work ends.
export async function whileBusy(buttonId, busyText, idleText, work) {
  const button = document.getElementById(buttonId);
  if (button) {
    button.disabled = true;
    button.textContent = busyText;
  }
  try {
    return await work();
  } finally {
    if (button) {
      button.disabled = false;
      button.textContent = idleText;
    }
  }
}
