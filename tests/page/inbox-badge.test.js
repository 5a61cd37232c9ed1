// The sidebar's unread badge: the count, "99+" above 99, hidden at none.
import { setInboxBadge } from '../../ui/src/panels/inbox-items.js';

test.each([
  [0, '', 'none'],
  [1, '1', 'inline-block'],
  [99, '99', 'inline-block'],
  [100, '99+', 'inline-block'],
  [2500, '99+', 'inline-block'],
])('%i pending items show %j', (count, text, display) => {
  document.body.innerHTML = '<span id="inbox-badge" class="nav-badge">7</span>';
  setInboxBadge(count);
  const badge = document.getElementById('inbox-badge');
  expect([badge.textContent, badge.style.display]).toEqual([text, display]);
});
