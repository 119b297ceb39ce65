// Keeps the menu bar of the home page at the top while the text below it scrolls.
function resizeWindow() {
    var top = document.getElementById('topdiv');
    var main = document.getElementById('maindiv');
    var inner = document.getElementById('maininnerdiv');
    var last = document.getElementById('lastmainitem');
    if (!top || !main || !inner)
        return;
    main.style.height = (window.innerHeight - 20 - top.offsetHeight - top.offsetTop) + 'px';
    main.style.width = (window.innerWidth - 16) + 'px';
    var width = window.innerWidth - 40;
    if (last && width < last.offsetLeft + last.offsetWidth)
        width = last.offsetLeft + last.offsetWidth;
    inner.style.width = width + 'px';
}
function scrollWindow() {
    var top = document.getElementById('topdiv');
    var main = document.getElementById('maindiv');
    if (top && main)
        top.style.marginLeft = (-main.scrollLeft) + 'px';
}
