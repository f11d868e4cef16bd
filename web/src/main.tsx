import { render } from "preact";
import "./styles.css";

const root = document.getElementById("root");
if (root) render(<main class="app-shell" />, root);
