document.getElementById('_injected') !== null
