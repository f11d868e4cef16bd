import { render } from "preact";
import { RootView } from "./shell/RootView";
import "./styles/index.css";

const root = document.getElementById("root");
if (root) render(<RootView />, root);
